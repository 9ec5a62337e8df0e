// The viewer's state, the projection and the display lists it replays.
#include "player/scene.h"

#include <GL/glut.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "player/options.h"
#include "player/playback.h"
#include "player/texture.h"
#include "player/view.h"

int window_width = 640;
int window_height = 480;
bool show_shape = true;
bool show_skeleton = false;
bool show_orts = false;
bool show_help = true;
bool show_status = false;
bool play_idle = false;
int pose_no = 0;
bool pose_pending = true;
GLenum texture_filter = GL_NEAREST;
GLuint list_base = 0;
GLuint *texture_names = nullptr;
TextureSize *texture_sizes = nullptr;
Bed *bed = nullptr;
RealTransform *retr = nullptr;
SkelTransform *sktr = nullptr;
SkinTransform *sntr = nullptr;
Motn *motion_head = nullptr;
Motn *current_motion = nullptr;

// The help overlay's picture (see help_image_build).
static GLuint help_texture = 0;
static bool help_image_ready = false;

// Distance between two baselines of the help text, the font's height.
static const int TEXT_LINE_HEIGHT = 18;

void gl_init(RealTransform *retr)
{
    help_image_ready = false;
    view_init(retr);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(-retr->Centre.x, -retr->Centre.y, -retr->Centre.z);

    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glShadeModel(GL_FLAT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_DEPTH_TEST);
    glClearDepth(1.0);
    glDepthFunc(GL_LESS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POINT_SMOOTH);

    list_base = glGenLists(LIST_COUNT);
}

void orts_list(GLuint list, RealTransform *retr)
{
    float length = (1.0f / retr->Scale) * 0.5f;
    glNewList(list, GL_COMPILE);
    glDisable(GL_TEXTURE_2D);
    glColor4ub(0, 0, 255, 255);
    glBegin(GL_LINES);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(length, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, length, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, length);
    glEnd();
    glEndList();
}

void skeleton_list(GLuint list, SkelTransform *sktr)
{
    int32_t count = sktr->skel->LimbCount;
    glNewList(list, GL_COMPILE);
    glColor4ub(255, 0, 0, 255);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_LINES);
    for (int32_t i = 0; i < count; i++) {
        glVertex3fv(&sktr->LimbListS[i].x);
        glVertex3fv(&sktr->LimbListE[i].x);
    }
    glEnd();
    glColor4ub(0, 255, 0, 255);
    glPointSize(2.0f);
    glBegin(GL_POINTS);
    for (int32_t i = 0; i < count; i++) glVertex3fv(&sktr->LimbListE[i].x);
    glEnd();
    glPointSize(1.0f);
    glEnable(GL_DEPTH_TEST);
    glEndList();
}

// One pass over the text: a raster position at each line's start, every
// character (the newline too, which has no glyph) in the bitmap font.
static void text_pass(int x, int y, const char *text)
{
    int line = 0;
    glRasterPos2i(x, y);
    for (const char *c = text; *c; c++) {
        if (*c == '\n') {
            line++;
            glRasterPos2i(x, y - TEXT_LINE_HEIGHT * line);
        }
        glutBitmapCharacter(GLUT_BITMAP_HELVETICA_18, (unsigned char)*c);
    }
}

void text_list(GLuint list, int x, int y, const char *text)
{
    glNewList(list, GL_COMPILE);
    glDisable(GL_DEPTH_TEST);
    // Bitmap fragments are textured like any other: after the shape list the
    // text would take the colour of the last bound texture.
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, glutGet(GLUT_WINDOW_WIDTH), 0.0, glutGet(GLUT_WINDOW_HEIGHT), -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glColor3ub(0, 0, 0);
    text_pass(x + 1, y - 1, text);
    glColor3ub(128, 0, 255);
    text_pass(x, y, text);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
    glEndList();
}

// The help overlay as a picture: its letters' pixels, alpha 255, in an RGBA
// texture (alpha 0 elsewhere), drawn as one quad over the window. Replaying
// the text list costs two bitmaps per letter, more than the whole figure
// with a software renderer; the quad gives the same pixels for one draw.
static const int HELP_BAND_ROWS = 6;

static void help_image_build(int width, int height)
{
    help_image_ready = false;
    if (width <= 0 || height <= 0) return;
    const uint32_t tw = next_pow2((uint32_t)width), th = next_pow2((uint32_t)height);
    uint8_t *drawn = (uint8_t *)malloc((size_t)width * height * 3);
    uint8_t *image = (uint8_t *)calloc((size_t)tw * th, 4);
    if (!drawn || !image) {
        // The overlay is then drawn from the text list itself.
        free(drawn);
        free(image);
        return;
    }
    // The letters alone on a green no letter has (they are black and
    // purple), into the back buffer, which the next display clears.
    glClearColor(0.0f, 1.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glCallList(list_base + LIST_HELP);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, drawn);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t *p = drawn + ((size_t)y * width + x) * 3;
            if (p[0] == 0 && p[1] == 255 && p[2] == 0) continue;
            uint8_t *q = image + ((size_t)y * tw + x) * 4;
            q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255;
        }
    free(drawn);

    if (!help_texture) glGenTextures(1, &help_texture);
    glBindTexture(GL_TEXTURE_2D, help_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, (GLsizei)tw, (GLsizei)th, 0, GL_RGBA, GL_UNSIGNED_BYTE, image);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    if (glGetError() != GL_NO_ERROR) {
        free(image);
        return;
    }

    // Texel centres on pixel centres; alpha 255 replaces, alpha 0 keeps
    // (the blending of gl_init), so the letters come out as drawn. One quad
    // per band of rows, as wide as the letters in it: about half the
    // window's pixels for the help text, none for its empty parts.
    glNewList(list_base + LIST_HELP_IMAGE, GL_COMPILE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, help_texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glBegin(GL_QUADS);
    for (int y0 = 0; y0 < height; y0 += HELP_BAND_ROWS) {
        const int y1 = y0 + HELP_BAND_ROWS < height ? y0 + HELP_BAND_ROWS : height;
        int x0 = width, x1 = 0;
        for (int y = y0; y < y1; y++)
            for (int x = 0; x < width; x++)
                if (image[((size_t)y * tw + x) * 4 + 3]) {
                    if (x < x0) x0 = x;
                    if (x + 1 > x1) x1 = x + 1;
                }
        if (x1 <= x0) continue;
        const float s0 = (float)x0 / (float)tw, s1 = (float)x1 / (float)tw;
        const float t0 = (float)y0 / (float)th, t1 = (float)y1 / (float)th;
        glTexCoord2f(s0, t0);
        glVertex2i(x0, y0);
        glTexCoord2f(s1, t0);
        glVertex2i(x1, y0);
        glTexCoord2f(s1, t1);
        glVertex2i(x1, y1);
        glTexCoord2f(s0, t1);
        glVertex2i(x0, y1);
    }
    glEnd();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glEndList();
    free(image);
    help_image_ready = true;
}

void reshape(int width, int height)
{
    window_width = width;
    window_height = height;
    text_list(list_base + LIST_HELP, 0, height - 20, help_text);
    glViewport(0, 0, width, height);
    help_image_build(width, height);
    // Proportions kept follow the window's shape; otherwise this reloads the
    // same projection.
    view_apply();
}

const char *status_text(void)
{
    static char text[512];
    char rate[32];
    if (step_rate > 0.0)
        snprintf(rate, sizeof rate, "%g steps per second", step_rate);
    else
        snprintf(rate, sizeof rate, "a step on every idle call");
    // Steps made towards pose_no; 0 right after a pose was reached.
    const int step = pose_pending ? 0 : sktr->SlerpStep - 1;
    snprintf(text, sizeof text, "%s   %.*s   pose %d of %d   step %d of %d   %s", description_path(),
             (int)strnlen(current_motion->motn.Name, sizeof current_motion->motn.Name), current_motion->motn.Name,
             pose_no + 1, current_motion->motn.PoseCount, step, sktr->SlerpStepCount, rate);
    return text;
}

// The help text's lines (each ends in a newline).
static int help_lines(void)
{
    int lines = 0;
    for (const char *c = help_text; *c; c++) lines += *c == '\n';
    return lines;
}

int status_baseline(void)
{
    const int bottom = 6;
    if (!show_help) return bottom;
    // Below the help's last line when there is room (its descenders 5 pixels,
    // the status line's capitals 14 above its baseline); otherwise in the
    // help's empty line 24, which runs the window's width between the keys'
    // arguments and the closing paragraph.
    const int help_last = window_height - 20 - TEXT_LINE_HEIGHT * (help_lines() - 1);
    if (help_last - 5 > bottom + 14 + 2) return bottom;
    return window_height - 20 - TEXT_LINE_HEIGHT * 24;
}

void status_update(void)
{
    static char compiled[512];
    static int compiled_y = -1, compiled_width = -1, compiled_height = -1;
    static GLuint compiled_list = 0;
    const char *text = status_text();
    const int y = status_baseline();
    const int width = glutGet(GLUT_WINDOW_WIDTH), height = glutGet(GLUT_WINDOW_HEIGHT);
    if (compiled_list == list_base && compiled_y == y && compiled_width == width && compiled_height == height &&
        strcmp(compiled, text) == 0)
        return;
    text_list(list_base + LIST_STATUS, 4, y, text);
    snprintf(compiled, sizeof compiled, "%s", text);
    compiled_y = y;
    compiled_width = width;
    compiled_height = height;
    compiled_list = list_base;
}

void scene_draw(void)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (show_shape) glCallList(list_base + LIST_SHAPE);
    if (show_skeleton) glCallList(list_base + LIST_SKELETON);
    if (show_orts) glCallList(list_base + LIST_ORTS);
    if (show_help) glCallList(list_base + (help_image_ready ? LIST_HELP_IMAGE : LIST_HELP));
    if (show_status) {
        status_update();
        glCallList(list_base + LIST_STATUS);
    }
}

void display(void)
{
    scene_draw();
    glutSwapBuffers();
}

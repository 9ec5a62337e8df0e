// The help overlay and the status line.
#include "player/overlay.h"

#include <GL/glut.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "player/viewer.h"
#include "scene/draw.h"
#include "scene/setup.h"
#include "scene/texture.h"

const char help_text[] =
    "keys: \n"
    "  esc exits\n"
    "  0, 9 zoom out/in\n"
    "  arrow keys rotate\n"
    "  z, x rotate\n"
    "  m toggle shape \n"
    "  s toggle skeleton \n"
    "  o toggle orts\n"
    "  n next motion\n"
    "  f step motion \n"
    "  p toggle play motion while idle\n"
    "  a toggle transparency via ALPHA_TEST (very slow in software)\n"
    "  b toggle texture filtering NEAREST, LINEAR\n"
    "  w produce screenshot sshot.tga \n"
    "  h toggle help screen\n"
    "\n"
    "arguments:\n"
    "        [character.bed] [-i num] [-m str] [-n] [-v] [-s]\n"
    "        -i num slerp steps (default 5)\n"
    "        -m str motion name (root is universaly accepted)\n"
    "        -n print motion names\n"
    "        -v be verbose \n"
    "        -s scale textures\n"
    "        defaults: kep.bed 5 STAND_2(scratch belly) no no no\n"
    "\n"
    "  F back  N previous  + - speed  i status  k aspect  W png  Home\n";

// Distance between two baselines of the help text, the font's height.
static const int TEXT_LINE_HEIGHT = 18;

void print_help(void)
{
    printf("%s\n", help_text);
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

static void help_image_build(Viewer *viewer, int width, int height)
{
    Scene *scene = &viewer->scene;
    scene->help_image = false;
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
    glCallList(scene->list_base + LIST_HELP);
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

    if (!viewer->help_texture) glGenTextures(1, &viewer->help_texture);
    glBindTexture(GL_TEXTURE_2D, viewer->help_texture);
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
    glNewList(scene->list_base + LIST_HELP_IMAGE, GL_COMPILE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, viewer->help_texture);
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
    scene->help_image = true;
}

void overlay_reshape(Viewer *viewer, int width, int height)
{
    Scene *scene = &viewer->scene;
    scene->width = width;
    scene->height = height;
    text_list(scene->list_base + LIST_HELP, 0, height - 20, help_text);
    glViewport(0, 0, width, height);
    help_image_build(viewer, width, height);
    scene_resize(scene, width, height);
}

// The help text's lines (each ends in a newline).
static int help_lines(void)
{
    int lines = 0;
    for (const char *c = help_text; *c; c++) lines += *c == '\n';
    return lines;
}

int status_baseline(const Viewer *viewer)
{
    const int bottom = 6;
    const int window_height = viewer->scene.height;
    if (!viewer->scene.layers.help) return bottom;
    // Below the help's last line when there is room (its descenders 5 pixels,
    // the status line's capitals 14 above its baseline); otherwise in the
    // help's empty line 24, which runs the window's width between the keys'
    // arguments and the closing paragraph.
    const int help_last = window_height - 20 - TEXT_LINE_HEIGHT * (help_lines() - 1);
    if (help_last - 5 > bottom + 14 + 2) return bottom;
    return window_height - 20 - TEXT_LINE_HEIGHT * 24;
}

void status_update(Viewer *viewer)
{
    StatusList *s = &viewer->status;
    const GLuint base = viewer->scene.list_base;
    char text[sizeof s->text];
    status_text(&viewer->scene, text, sizeof text);
    const int y = status_baseline(viewer);
    const int width = glutGet(GLUT_WINDOW_WIDTH), height = glutGet(GLUT_WINDOW_HEIGHT);
    if (s->list == base && s->y == y && s->width == width && s->height == height && strcmp(s->text, text) == 0)
        return;
    text_list(base + LIST_STATUS, 4, y, text);
    snprintf(s->text, sizeof s->text, "%s", text);
    s->y = y;
    s->width = width;
    s->height = height;
    s->list = base;
}

void overlay_draw(Viewer *viewer)
{
    if (viewer->scene.layers.status) status_update(viewer);
    scene_draw(&viewer->scene);
}

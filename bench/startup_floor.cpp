// startup_floor file: the floor of the viewer's start-up as a whole
// process. Reads the file floor_dump wrote (the same textures, matrices,
// triangles and help text as the viewer's first picture), opens the same
// window (640 x 480, double-buffered RGBA with depth), uploads the
// textures, draws the picture once from client arrays, swaps and exits.
// It links OpenGL and GLUT alone.
#include <GL/glut.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/floor_draw.h"
#include "bench/floor_file.h"

// GLUT's display callback takes no arguments, so main leaves the picture here for draw. All but
// textures point into the one buffer load returns, which must stay allocated.
static const FloorFileHeader *header;
static const FloorFileRun *runs;
static const float *positions, *texcoords, *line_positions;
static const char *help;
static GLuint *textures;

static const uint8_t *load(const char *path)
{
    FILE *file = fopen(path, "rb");
    if (!file) {
        perror(path);
        exit(1);
    }
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    uint8_t *data = (uint8_t *)malloc((size_t)size);
    // The size is tested before the magic is compared, so a file shorter than the header is turned
    // away first.
    if (!data || fread(data, 1, (size_t)size, file) != (size_t)size ||
        (size_t)size < sizeof(FloorFileHeader) || memcmp(data, FLOOR_FILE_MAGIC, sizeof FLOOR_FILE_MAGIC) != 0) {
        fprintf(stderr, "%s: not a floor file\n", path);
        exit(1);
    }
    fclose(file);
    return data;
}

// glRasterPos takes on the colour and matrices current at the call, so both must be set before a
// pass. Each newline starts again at x, 18 pixels lower: from 460 to 442.
static void text_pass(int x, int y)
{
    int line = 0;
    glRasterPos2i(x, y);
    for (int i = 0; i < header->help_bytes; i++) {
        if (help[i] == '\n') {
            line++;
            glRasterPos2i(x, y - 18 * line);
        }
        glutBitmapCharacter(GLUT_BITMAP_HELVETICA_18, (unsigned char)help[i]);
    }
}

static void draw(void)
{
    floor_draw_shape(line_positions, header->line_vertex_count, positions, texcoords, runs, header->run_count,
                     textures);

    // The help overlay, shadow first.
    glDisable(GL_DEPTH_TEST);
    // The last run may have left texturing on, which would affect the text.
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is one pixel of the 640 x 480 window, with the origin at the bottom left.
    glOrtho(0.0, 640, 0.0, 480, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // With the depth test off the later pass covers the earlier one, so the black copy, one pixel
    // right and down, goes first.
    glColor3ub(0, 0, 0);
    text_pass(1, 480 - 20 - 1);
    glColor3ub(128, 0, 255);
    text_pass(0, 480 - 20);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);

    glutSwapBuffers();
    // Waits until the drawing is done, so that the process's time includes it. The exit below
    // makes the first picture the only one.
    glFinish();
    exit(0);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: startup_floor file\n");
        return 1;
    }
    const uint8_t *data = load(argv[1]);
    header = (const FloorFileHeader *)data;
    const uint8_t *at = data + sizeof *header;

    // A count of 1 keeps the file argument out of GLUT's own option parsing.
    int glut_argc = 1;
    glutInit(&glut_argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(640, 480);
    glutCreateWindow("startup_floor");

    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(header->projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(header->modelview);
    glClearColor(0, 0, 0, 0);
    glShadeModel(GL_FLAT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POINT_SMOOTH);

    // The extra element keeps the request above zero bytes for a character without textures, where
    // malloc may return null.
    textures = (GLuint *)malloc(sizeof(GLuint) * (size_t)(header->texture_count + 1));
    glGenTextures(header->texture_count, textures);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int32_t i = 0; i < header->texture_count; i++) {
        int32_t size[2];
        memcpy(size, at, sizeof size);
        at += sizeof size;
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, 4, size[0], size[1], 0, GL_RGBA, GL_UNSIGNED_BYTE, at);
        // Steps over the texels to the next texture's size, or after the last texture to the runs.
        at += (size_t)size[0] * size[1] * 4;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The default minifying filter wants mipmaps; with level 0 alone the texture would be
        // incomplete and not applied.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        // Texels replace the current colour, so the black set for an untextured run does not
        // darken the next textured one.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    }
    // The header and each section before the help text are a multiple of four bytes long, so these
    // pointers stay aligned. The text can have any length and comes last.
    runs = (const FloorFileRun *)at;
    at += sizeof(FloorFileRun) * (size_t)header->run_count;
    positions = (const float *)at;
    at += sizeof(float) * 3 * (size_t)header->corner_count;
    texcoords = (const float *)at;
    at += sizeof(float) * 2 * (size_t)header->corner_count;
    line_positions = (const float *)at;
    at += sizeof(float) * 3 * (size_t)header->line_vertex_count;
    help = (const char *)at;

    glutDisplayFunc(draw);
    // The process ends inside draw, at its exit.
    glutMainLoop();
    return 0;
}

// The scene's matrices against OpenGL's own stack: the same operations
// give the same floats, bit for bit, so the lists load the matrices the
// keys once made on the stack and the buffers' shader gets them as well.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <string.h>

#include <string>

#include "scene/matrix.h"
#include "tools/render/offscreen.h"

struct MatrixOp {
    char kind; // r rotate, s scale, t translate, o ortho, m multiply by the last result
    float a, b, c, d = 0.0f;
};

TEST(Matrix, EqualsTheMatrixStackBitForBit)
{
    Offscreen offscreen;
    std::string error;
    ASSERT_TRUE(offscreen_open(&offscreen, 4, 4, &error)) << error;
    // The start-up view, the keys' turns about each axis both ways, odd
    // angles and axes, zooms, pans and a framing.
    const MatrixOp ops[] = {{'r', 90, 1, 0, 0},     {'s', 0.0123f, 0.0123f, 0.0123f}, {'o', -1, 1, -1, 1},
                            {'r', 10, 0, 0, 1},     {'r', 10, 0, 0, -1},             {'r', 10, 0, 1, 0},
                            {'r', 10, 0, -1, 0},    {'r', 10, -1, 0, 0},             {'r', 33.3f, 0.2f, -0.7f, 1.9f},
                            {'r', 360.0f / 36, 1, 1, 0}, {'s', 1.1f, 1.1f, 1.1f},   {'s', 0.9090909f, 0.9090909f, 0.9090909f},
                            {'t', 0.25f, -0.125f, 0},    {'s', 0.75f, 1, 1},         {'m', 0, 0, 0, 0},
                            {'t', -17.5f, 3.25f, -99.0f}, {'r', 1e-5f, 0, 0, 0}, {'r', 180, 0, 1, 0}, {'r', -90, 0, 0, 1}, {'r', 360, 1, 0, 0}, {'r', 270, 0, 1, 1},    {'o', -3, 5, -2, 7}};
    float mine[16], theirs[16], last[16];
    matrix_identity(mine);
    matrix_identity(last);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    for (const MatrixOp &op : ops) {
        switch (op.kind) {
        case 'r': matrix_rotate(mine, op.a, op.b, op.c, op.d), glRotatef(op.a, op.b, op.c, op.d); break;
        case 's': matrix_scale(mine, op.a, op.b, op.c), glScalef(op.a, op.b, op.c); break;
        case 't': matrix_translate(mine, op.a, op.b, op.c), glTranslatef(op.a, op.b, op.c); break;
        case 'o':
            matrix_ortho(mine, op.a, op.b, op.c, op.d, -1, 1), glOrtho(op.a, op.b, op.c, op.d, -1, 1);
            break;
        case 'm': matrix_multiply(mine, last), glMultMatrixf(last); break;
        }
        glGetFloatv(GL_PROJECTION_MATRIX, theirs);
        EXPECT_EQ(memcmp(mine, theirs, sizeof mine), 0) << "after " << op.kind << " " << op.a;
        memcpy(last, theirs, sizeof last);
    }
    offscreen_close(&offscreen);
}

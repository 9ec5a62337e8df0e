// The view's turns, zoom and proportions.
#include "tools/render/view.h"

#include <GL/gl.h>

void view_rotate(float degrees, float x, float y, float z)
{
    glMatrixMode(GL_PROJECTION);
    glRotatef(degrees, x, y, z);
    glMatrixMode(GL_MODELVIEW);
}

void view_scale(float factor)
{
    glMatrixMode(GL_PROJECTION);
    glScalef(factor, factor, factor);
    glMatrixMode(GL_MODELVIEW);
}

void view_keep_proportions(int width, int height)
{
    // An 800 by 600 picture gives sx 0.75 and sy 1, and a square one leaves both at 1.
    float sx = width > height ? (float)height / (float)width : 1.0f;
    float sy = height > width ? (float)width / (float)height : 1.0f;
    GLfloat matrix[16];
    glMatrixMode(GL_PROJECTION);
    glGetFloatv(GL_PROJECTION_MATRIX, matrix);
    // glMultMatrixf multiplies on the right, so the saved matrix is put back after the scale for
    // the scale to act last.
    glLoadIdentity();
    glScalef(sx, sy, 1.0f);
    glMultMatrixf(matrix);
    glMatrixMode(GL_MODELVIEW);
}

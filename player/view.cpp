// The view's matrices.
#include "player/view.h"

#include <GL/gl.h>
#include <string.h>

#include "player/scene.h"

bool keep_proportions = false;
float pan_x = 0.0f;
float pan_y = 0.0f;

// T, column-major as OpenGL keeps it, and the scale it was fitted with.
static GLfloat turns[16];
static float start_scale = 1.0f;

void view_init(RealTransform *retr)
{
    start_scale = retr->Scale;
    view_reset();
}

void view_reset(void)
{
    // The shape's centre at the middle, its largest extent over half the box;
    // the rotation turns the model's z axis up and its y axis into the screen.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glScalef(start_scale, start_scale, start_scale);
    glOrtho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
    glGetFloatv(GL_PROJECTION_MATRIX, turns);
    glMatrixMode(GL_MODELVIEW);
    pan_x = pan_y = 0.0f;
    keep_proportions = false;
    view_apply();
}

// OpenGL multiplies T on the right, exactly as the keys once did on the
// projection matrix itself.
void view_turn(float degrees, float x, float y, float z)
{
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(turns);
    glRotatef(degrees, x, y, z);
    glGetFloatv(GL_PROJECTION_MATRIX, turns);
    glMatrixMode(GL_MODELVIEW);
    view_apply();
}

void view_zoom(float factor)
{
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(turns);
    glScalef(factor, factor, factor);
    glGetFloatv(GL_PROJECTION_MATRIX, turns);
    glMatrixMode(GL_MODELVIEW);
    view_apply();
}

void view_pan(float dx, float dy)
{
    pan_x += dx;
    pan_y += dy;
    view_apply();
}

void view_keep_proportions(bool on)
{
    keep_proportions = on;
    view_apply();
}

void view_apply(void)
{
    glMatrixMode(GL_PROJECTION);
    if (!keep_proportions && pan_x == 0.0f && pan_y == 0.0f) {
        glLoadMatrixf(turns);
    } else {
        // The box's shorter side spans the window's shorter side; the longer
        // one is shrunk to match it.
        float sx = 1.0f, sy = 1.0f;
        if (keep_proportions && window_width > 0 && window_height > 0) {
            if (window_width > window_height)
                sx = (float)window_height / (float)window_width;
            else
                sy = (float)window_width / (float)window_height;
        }
        glLoadIdentity();
        glTranslatef(pan_x, pan_y, 0.0f);
        glScalef(sx, sy, 1.0f);
        glMultMatrixf(turns);
    }
    glMatrixMode(GL_MODELVIEW);
}

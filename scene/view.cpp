// The view's matrices.
#include "scene/view.h"

#include "scene/scene.h"

void view_init(Scene *scene, const RealTransform *retr)
{
    scene->view.start_scale = retr->Scale;
    view_reset(scene);
}

void view_reset(Scene *scene)
{
    SceneView *v = &scene->view;
    // The shape's centre at the middle, its largest extent over half the box;
    // the rotation turns the model's z axis up and its y axis into the screen.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glScalef(v->start_scale, v->start_scale, v->start_scale);
    glOrtho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
    glGetFloatv(GL_PROJECTION_MATRIX, v->turns);
    glMatrixMode(GL_MODELVIEW);
    v->pan_x = v->pan_y = 0.0f;
    v->keep_proportions = false;
    v->framed = false;
    view_apply(scene);
}

// OpenGL multiplies T on the right, exactly as the keys once did on the
// projection matrix itself.
void view_turn(Scene *scene, float degrees, float x, float y, float z)
{
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(scene->view.turns);
    glRotatef(degrees, x, y, z);
    glGetFloatv(GL_PROJECTION_MATRIX, scene->view.turns);
    glMatrixMode(GL_MODELVIEW);
    view_apply(scene);
}

void view_zoom(Scene *scene, float factor)
{
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(scene->view.turns);
    glScalef(factor, factor, factor);
    glGetFloatv(GL_PROJECTION_MATRIX, scene->view.turns);
    glMatrixMode(GL_MODELVIEW);
    view_apply(scene);
}

void view_pan(Scene *scene, float dx, float dy)
{
    scene->view.pan_x += dx;
    scene->view.pan_y += dy;
    view_apply(scene);
}

void view_drag(Scene *scene, bool turn, int dx, int dy)
{
    if (turn) {
        if (dx) view_turn(scene, DRAG_DEGREES_PER_PIXEL * (float)dx, 0.0f, 0.0f, 1.0f);
        if (dy) view_turn(scene, DRAG_DEGREES_PER_PIXEL * (float)dy, 1.0f, 0.0f, 0.0f);
    } else if (scene->width > 0 && scene->height > 0) {
        // The view box is 2 wide and high; window rows count downwards.
        view_pan(scene, 2.0f * (float)dx / (float)scene->width, -2.0f * (float)dy / (float)scene->height);
    }
}

void view_keep_proportions(Scene *scene, bool on)
{
    scene->view.keep_proportions = on;
    view_apply(scene);
}

void view_apply(const Scene *scene)
{
    const SceneView *v = &scene->view;
    const int width = scene->width, height = scene->height;
    glMatrixMode(GL_PROJECTION);
    if (v->framed) {
        glLoadIdentity();
        glTranslatef(v->frame_shift[0], v->frame_shift[1], 0.0f);
        glScalef(v->frame_scale[0], v->frame_scale[1], 1.0f);
        glMultMatrixf(v->turns);
    } else if (!v->keep_proportions && v->pan_x == 0.0f && v->pan_y == 0.0f) {
        glLoadMatrixf(v->turns);
    } else {
        // The box's shorter side spans the window's shorter side; the longer
        // one is shrunk to match it.
        float sx = 1.0f, sy = 1.0f;
        if (v->keep_proportions && width > 0 && height > 0) {
            if (width > height)
                sx = (float)height / (float)width;
            else
                sy = (float)width / (float)height;
        }
        glLoadIdentity();
        glTranslatef(v->pan_x, v->pan_y, 0.0f);
        glScalef(sx, sy, 1.0f);
        glMultMatrixf(v->turns);
    }
    glMatrixMode(GL_MODELVIEW);
}

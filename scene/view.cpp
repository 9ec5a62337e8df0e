// The view's matrices.
#include "scene/gl_es.h"

#include "scene/view.h"

#include <string.h>

#include "scene/matrix.h"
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
    matrix_identity(v->turns);
    matrix_rotate(v->turns, 90.0f, 1.0f, 0.0f, 0.0f);
    matrix_scale(v->turns, v->start_scale, v->start_scale, v->start_scale);
    matrix_ortho(v->turns, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
    v->pan_x = v->pan_y = 0.0f;
    v->keep_proportions = false;
    v->framed = false;
    view_apply(scene);
}

// T is multiplied on the right, exactly as the keys once did on the
// projection matrix itself (scene/matrix.h makes the same floats).
void view_turn(Scene *scene, float degrees, float x, float y, float z)
{
    matrix_rotate(scene->view.turns, degrees, x, y, z);
    view_apply(scene);
}

void view_zoom(Scene *scene, float factor)
{
    matrix_scale(scene->view.turns, factor, factor, factor);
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

void view_apply(Scene *scene)
{
    SceneView *v = &scene->view;
    const int width = scene->width, height = scene->height;
    float *p = v->projection;
    if (v->framed) {
        matrix_identity(p);
        matrix_translate(p, v->frame_shift[0], v->frame_shift[1], 0.0f);
        matrix_scale(p, v->frame_scale[0], v->frame_scale[1], 1.0f);
        matrix_multiply(p, v->turns);
    } else if (!v->keep_proportions && v->pan_x == 0.0f && v->pan_y == 0.0f) {
        memcpy(p, v->turns, sizeof v->turns);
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
        matrix_identity(p);
        matrix_translate(p, v->pan_x, v->pan_y, 0.0f);
        matrix_scale(p, sx, sy, 1.0f);
        matrix_multiply(p, v->turns);
    }
#if TALVO_GL_LISTS
    if (scene->back_end != DRAW_LISTS) return;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(p);
    glMatrixMode(GL_MODELVIEW);
#endif
}

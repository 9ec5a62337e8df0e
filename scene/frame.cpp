// The figure's extent in the view and the projection framing it.
#include "scene/frame.h"

#include <math.h>

#include "lib/real.h"
#include "scene/scene.h"
#include "scene/view.h"

// One vertex as the lists draw it: the modelview moves the shape's centre
// to the origin (scene_setup), T is orthographic, so the view box position
// is T x (v - centre), w staying 1; the turntable's turn comes between.
static void box_add_point(FigureBox *box, const GLfloat *t, const Vec3 &centre, float c, float s, const Vec3 &v)
{
    const float px = v.x - centre.x, py = v.y - centre.y, pz = v.z - centre.z;
    const float x = c * px - s * py, y = s * px + c * py, z = pz;
    const float bx = t[0] * x + t[4] * y + t[8] * z + t[12];
    const float by = t[1] * x + t[5] * y + t[9] * z + t[13];
    if (box->empty) {
        *box = FigureBox{false, bx, by, bx, by};
        return;
    }
    box->x0 = fminf(box->x0, bx), box->x1 = fmaxf(box->x1, bx);
    box->y0 = fminf(box->y0, by), box->y1 = fmaxf(box->y1, by);
}

// The corners of count faces of corners indices each, stride bytes apart.
static void box_add_faces(FigureBox *box, const Scene *scene, float c, float s, const int16_t *first, int corners,
                          int32_t count, size_t stride)
{
    const RealTransform *retr = scene->character->retr;
    const int32_t vertex_count = retr->real->VertexCount;
    for (int32_t i = 0; i < count; i++) {
        const int16_t *index = (const int16_t *)((const char *)first + (size_t)i * stride);
        if (!real_face_inside(index, corners, vertex_count)) continue;
        for (int k = 0; k < corners; k++)
            box_add_point(box, scene->view.turns, retr->Centre, c, s, scene->instance->VertexList[index[k]]);
    }
}

void figure_box_add(FigureBox *box, const Scene *scene, float degrees_about_z)
{
    const Real *real = scene->character->retr->real;
    const double radians = degrees_about_z * M_PI / 180.0;
    const float c = (float)cos(radians), s = (float)sin(radians);
    if (real->LineFaceCount > 0)
        box_add_faces(box, scene, c, s, real->LineFaceList[0].Index, 2, real->LineFaceCount, sizeof(LineFace));
    if (real->TrisFaceCount > 0)
        box_add_faces(box, scene, c, s, real->TrisFaceList[0].Index, 3, real->TrisFaceCount, sizeof(TrisFace));
    if (real->QuadFaceCount > 0)
        box_add_faces(box, scene, c, s, real->QuadFaceList[0].Index, 4, real->QuadFaceCount, sizeof(QuadFace));
}

void view_frame(Scene *scene, const FigureBox *box, int left, int top, int right, int bottom, float margin)
{
    if (box->empty || scene->width <= 0 || scene->height <= 0 || right <= left || bottom <= top) return;
    const float width = (float)scene->width, height = (float)scene->height;
    // A box of no extent along an axis (a flat figure seen edge on) is
    // limited by the other; one of no extent at all keeps T's scale.
    const float box_w = box->x1 - box->x0, box_h = box->y1 - box->y0;
    const float room_w = (float)(right - left), room_h = (float)(bottom - top);
    float pixels = 0.0f; // per unit of the view box, along both axes
    if (box_w > 0.0f) pixels = room_w * (1.0f - 2.0f * margin) / box_w;
    if (box_h > 0.0f) {
        const float along_h = room_h * (1.0f - 2.0f * margin) / box_h;
        pixels = pixels > 0.0f ? fminf(pixels, along_h) : along_h;
    }
    if (pixels <= 0.0f) pixels = 0.5f * fminf(width, height);
    SceneView *v = &scene->view;
    v->frame_scale[0] = 2.0f * pixels / width;
    v->frame_scale[1] = 2.0f * pixels / height;
    // The rectangle's middle in the view box, whose y counts up.
    const float mid_x = 2.0f * (0.5f * (float)(left + right)) / width - 1.0f;
    const float mid_y = 1.0f - 2.0f * (0.5f * (float)(top + bottom)) / height;
    v->frame_shift[0] = mid_x - v->frame_scale[0] * 0.5f * (box->x0 + box->x1);
    v->frame_shift[1] = mid_y - v->frame_scale[1] * 0.5f * (box->y0 + box->y1);
    v->framed = true;
    view_apply(scene);
}

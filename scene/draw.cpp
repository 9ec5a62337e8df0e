// The scene's lists, their replay and the status line.
#include "scene/gl_es.h"

#include "scene/draw.h"

#include <stdio.h>
#include <string.h>

#include "scene/draw_buffers.h"
#include "scene/options.h"
#include "scene/picture.h"
#include "scene/scene.h"
#include "scene/shape.h"

#if TALVO_GL_LISTS
void orts_list(GLuint list, const RealTransform *retr)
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

void skeleton_list(GLuint list, const Pose *pose)
{
    // A shape shown by itself (a shape file's thumbnail) has no limbs.
    const int32_t count = pose->LimbCount;
    glNewList(list, GL_COMPILE);
    glColor4ub(255, 0, 0, 255);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_LINES);
    for (int32_t i = 0; i < count; i++) {
        glVertex3fv(&pose->LimbListS[i].x);
        glVertex3fv(&pose->LimbListE[i].x);
    }
    glEnd();
    glColor4ub(0, 255, 0, 255);
    glPointSize(2.0f);
    glBegin(GL_POINTS);
    for (int32_t i = 0; i < count; i++) glVertex3fv(&pose->LimbListE[i].x);
    glEnd();
    glPointSize(1.0f);
    glEnable(GL_DEPTH_TEST);
    glEndList();
}
#endif

// The cursor heads for pose_no: the pose last reached is the one before it.
// A motion switched to keeps pose_no 0 while the transition under way ends,
// which is the move from its last pose, as the viewer's playback takes it.
PosePlace scene_pose_place(const Scene *scene)
{
    const PoseCursor &pose = scene->pose;
    const int count = pose.motion->motn.PoseCount;
    PosePlace place = {true, 0, pose.pending ? 0 : scene->instance->SlerpStep - 1};
    if (pose.pending || pose.from.motion == nullptr) return place;
    place.before_first = false;
    place.pose = count > 0 ? (pose.pose_no + count - 1) % count : 0;
    return place;
}

void status_text(const Scene *scene, char *text, size_t size)
{
    char rate[32];
    const double step_rate = scene->schedule.step_rate;
    if (step_rate > 0.0)
        snprintf(rate, sizeof rate, "%g steps per second", step_rate);
    else
        snprintf(rate, sizeof rate, "a step on every idle call");
    // The pose last reached, as -v names it, and the steps made on from it.
    const Motn *motion = scene->pose.motion;
    const PosePlace place = scene_pose_place(scene);
    char pose[48];
    if (place.before_first)
        snprintf(pose, sizeof pose, "before pose 0 of %d", motion->motn.PoseCount);
    else
        snprintf(pose, sizeof pose, "pose %d of %d", place.pose, motion->motn.PoseCount);
    snprintf(text, size, "%s   %.*s   %s   step %d of %d   %s", description_path(scene->options),
             (int)strnlen(motion->motn.Name, sizeof motion->motn.Name), motion->motn.Name, pose, place.step,
             scene->instance->SlerpStepCount, rate);
}

void scene_draw(const Scene *scene)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
#if !TALVO_GL_LISTS
    buffers_draw(scene);
#else
    const GLuint base = scene->list_base;
    if (scene->back_end == DRAW_BUFFERS) {
        buffers_draw(scene);
        // The window's overlays stay lists (none in a context without them).
        if (scene->layers.help && base) glCallList(base + (scene->help_image ? LIST_HELP_IMAGE : LIST_HELP));
        if (scene->layers.status && base) glCallList(base + LIST_STATUS);
        return;
    }
    if (scene->layers.shape) glCallList(base + LIST_SHAPE);
    if (scene->layers.skeleton) glCallList(base + LIST_SKELETON);
    if (scene->layers.orts) glCallList(base + LIST_ORTS);
    if (scene->layers.help) glCallList(base + (scene->help_image ? LIST_HELP_IMAGE : LIST_HELP));
    if (scene->layers.status) glCallList(base + LIST_STATUS);
#endif
}

void scene_compile(Scene *scene)
{
    if (scene->back_end == DRAW_BUFFERS) {
        buffers_update(scene);
        return;
    }
#if TALVO_GL_LISTS
    shape_list_picture(scene, scene->list_base + LIST_SHAPE, &scene->picture->shape, picture_vertices(scene));
    skeleton_list(scene->list_base + LIST_SKELETON, scene->instance);
#endif
}

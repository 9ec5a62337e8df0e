// The step records and going back over them.
#include "scene/history.h"

#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "scene/scene.h"
#include "scene/draw.h"

struct StepRecord {
    PoseCursor pose;
    bool start; // the state before the first step: the stored pose
    int32_t slerp_step;
};

// At 30 steps a second, about nine minutes of steps.
enum { HISTORY_DEPTH = 1 << 14 };

void history_init(Scene *scene)
{
    History *h = &scene->history;
    const Pose *pose = scene->instance;
    if (!h->ring) {
        h->ring = (StepRecord *)calloc(HISTORY_DEPTH, sizeof(StepRecord));
        FATAL_IF(!h->ring, "malloc(%zu) failed", HISTORY_DEPTH * sizeof(StepRecord));
    }
    if (!h->start) h->start = pose_clone(pose);
    else pose_copy(h->start, pose);

    scene->pose.from = scene->pose.to = PoseSource{nullptr, 0};
    h->first_kept = h->last_kept = 0;
    h->ring[0] = StepRecord{scene->pose, true, pose->SlerpStep};
}

void history_record(Scene *scene)
{
    History *h = &scene->history;
    if (!h->ring) return; // a scene whose history was never started keeps none
    h->last_kept++;
    if (h->last_kept - h->first_kept >= HISTORY_DEPTH) h->first_kept = h->last_kept - HISTORY_DEPTH + 1;
    if (!h->start && h->first_kept == 0) h->first_kept = 1; // no start to go back to
    h->ring[h->last_kept % HISTORY_DEPTH] = StepRecord{scene->pose, false, scene->instance->SlerpStep};
}

// The rotations of source into dest, through the instance's PoseAngleList
// and BQuaternionList as motn_start_pose computes them.
static void source_rotations(Scene *scene, PoseSource source, Quaternion *dest)
{
    Pose *pose = scene->instance;
    const size_t rotations = (size_t)pose->LimbCount * sizeof(Quaternion);
    if (!source.motion) {
        memcpy(dest, scene->history.start->BQuaternionList, rotations);
        return;
    }
    motn_apply(source.motion, pose, source.pose);
    skel_pose_quaternions(pose);
    if (dest != pose->BQuaternionList) memcpy(dest, pose->BQuaternionList, rotations);
}

bool history_back(Scene *scene)
{
    History *h = &scene->history;
    Pose *pose = scene->instance;
    if (h->last_kept <= h->first_kept || !h->start) return false;
    h->last_kept--;
    const StepRecord &r = h->ring[h->last_kept % HISTORY_DEPTH];
    scene->pose = r.pose;
    const SkelTransform *sktr = scene->character->sktr;
    if (r.start) {
        pose_copy(pose, h->start);
        skel_deform_from_angles(sktr, pose);
    } else {
        const size_t rotations = (size_t)pose->LimbCount * sizeof(Quaternion);
        source_rotations(scene, r.pose.from, pose->AQuaternionList);
        source_rotations(scene, r.pose.to, pose->BQuaternionList);
        if (r.slerp_step == 1) {
            // The step reached its pose and started the next transition from it.
            memcpy(pose->ItrpQuaternionList, pose->AQuaternionList, rotations);
            pose->SlerpStep = 1;
        } else {
            pose->SlerpStep = r.slerp_step - 1;
            motn_next(pose);
        }
        skel_deform(sktr, pose);
    }
    scene_compile(scene);
    return true;
}

long history_steps(const Scene *scene)
{
    return scene->history.last_kept;
}

void history_free(History *h)
{
    free(h->ring);
    pose_free(h->start);
    *h = History();
}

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
    const SkelTransform *sktr = scene->sktr;
    if (!h->ring) {
        h->ring = (StepRecord *)calloc(HISTORY_DEPTH, sizeof(StepRecord));
        FATAL_IF(!h->ring, "malloc(%zu) failed", HISTORY_DEPTH * sizeof(StepRecord));
    }
    pose_free(&h->start);
    pose_alloc(&h->start, sktr->skel->LimbCount);
    pose_save(&h->start, sktr);

    scene->pose.from = scene->pose.to = PoseSource{nullptr, 0};
    h->first_kept = h->last_kept = 0;
    h->ring[0] = StepRecord{scene->pose, true, sktr->SlerpStep};
    h->have_start = true;
}

void history_record(Scene *scene)
{
    History *h = &scene->history;
    if (!h->ring) return; // a scene whose history was never started keeps none
    h->last_kept++;
    if (h->last_kept - h->first_kept >= HISTORY_DEPTH) h->first_kept = h->last_kept - HISTORY_DEPTH + 1;
    if (!h->have_start && h->first_kept == 0) h->first_kept = 1; // no start to go back to
    h->ring[h->last_kept % HISTORY_DEPTH] = StepRecord{scene->pose, false, scene->sktr->SlerpStep};
}

// The rotations of source into dest, through the limbs' PoseAngle and
// BQuaternionList as motn_start_pose computes them.
static void source_rotations(Scene *scene, PoseSource source, Quaternion *dest)
{
    SkelTransform *sktr = scene->sktr;
    const size_t rotations = (size_t)sktr->skel->LimbCount * sizeof(Quaternion);
    if (!source.motion) {
        memcpy(dest, scene->history.start.BQuaternionList, rotations);
        return;
    }
    motn_apply(source.motion, sktr, source.pose);
    skel_pose_quaternions(sktr);
    if (dest != sktr->BQuaternionList) memcpy(dest, sktr->BQuaternionList, rotations);
}

bool history_back(Scene *scene)
{
    History *h = &scene->history;
    SkelTransform *sktr = scene->sktr;
    if (h->last_kept <= h->first_kept || h->start.LimbCount != sktr->skel->LimbCount) return false;
    h->last_kept--;
    const StepRecord &r = h->ring[h->last_kept % HISTORY_DEPTH];
    scene->pose = r.pose;
    if (r.start) {
        pose_restore(&h->start, sktr);
        skel_deform_from_angles(sktr, scene->retr, scene->sntr);
    } else {
        const size_t rotations = (size_t)sktr->skel->LimbCount * sizeof(Quaternion);
        source_rotations(scene, r.pose.from, sktr->AQuaternionList);
        source_rotations(scene, r.pose.to, sktr->BQuaternionList);
        if (r.slerp_step == 1) {
            // The step reached its pose and started the next transition from it.
            memcpy(sktr->ItrpQuaternionList, sktr->AQuaternionList, rotations);
            sktr->SlerpStep = 1;
        } else {
            sktr->SlerpStep = r.slerp_step - 1;
            motn_next(sktr);
        }
        skel_deform(sktr, scene->retr, scene->sntr);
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
    pose_free(&h->start);
    *h = History();
}

// Copies of a skeleton's step state.
#include "lib/pose.h"

#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"

// Keeps a private copy of everything an animation step changes in a skeleton transform, so the
// step can be undone or run elsewhere. The lists are allocated once for a limb count; saving and
// restoring then copy bytes between them and a skeleton of that same count, while binding copies
// no list and redirects a second transform to them. None of the copying touches the cursor, which
// stays the caller's to keep. Lists start zeroed and take at least one byte, so null means failure
// even for no limbs.
static void *pose_list(size_t bytes)
{
    void *p = calloc(1, bytes ? bytes : 1);
    FATAL_IF(!p, "malloc(%zu) failed", bytes);
    return p;
}

void pose_alloc(PoseSnapshot *s, int32_t limbs)
{
    // A negative count allocates as zero, yet LimbCount keeps the raw value because pose_copy
    // compares it with the skeleton's.
    const size_t count = limbs > 0 ? (size_t)limbs : 0;
    s->LimbCount = limbs;
    s->AQuaternionList = (Quaternion *)pose_list(count * sizeof(Quaternion));
    s->BQuaternionList = (Quaternion *)pose_list(count * sizeof(Quaternion));
    s->ItrpQuaternionList = (Quaternion *)pose_list(count * sizeof(Quaternion));
    s->TempQuaternionList = (Quaternion *)pose_list(count * sizeof(Quaternion));
    s->LimbListS = (Vec3 *)pose_list(count * sizeof(Vec3));
    s->LimbListE = (Vec3 *)pose_list(count * sizeof(Vec3));
    s->LimbList = (Limb *)pose_list(count * sizeof(Limb));
}

void pose_free(PoseSnapshot *s)
{
    free(s->AQuaternionList);
    free(s->BQuaternionList);
    free(s->ItrpQuaternionList);
    free(s->TempQuaternionList);
    free(s->LimbListS);
    free(s->LimbListE);
    free(s->LimbList);
    *s = PoseSnapshot();
}

// Both directions copy the same lists, so a save and a restore cannot
// disagree on what the step state is.
static void pose_copy(const PoseSnapshot *s, const SkelTransform *sktr, bool to_skeleton)
{
    const size_t limbs = sktr->skel->LimbCount > 0 ? (size_t)sktr->skel->LimbCount : 0;
    const size_t rotations = limbs * sizeof(Quaternion), points = limbs * sizeof(Vec3);
    const struct {
        void *own, *skel;
        size_t bytes;
    } lists[] = {
        {s->AQuaternionList, sktr->AQuaternionList, rotations},
        {s->BQuaternionList, sktr->BQuaternionList, rotations},
        {s->ItrpQuaternionList, sktr->ItrpQuaternionList, rotations},
        {s->TempQuaternionList, sktr->TempQuaternionList, rotations},
        {s->LimbListS, sktr->LimbListS, points},
        {s->LimbListE, sktr->LimbListE, points},
        {s->LimbList, sktr->skel->LimbList, limbs * sizeof(Limb)},
    };
    // Sizes come from the skeleton, so this check must precede the first memcpy: a snapshot for 10
    // limbs would be overrun by a skeleton of 12.
    FATAL_IF(s->LimbCount != sktr->skel->LimbCount, "snapshot of %d limbs, skeleton of %d", s->LimbCount,
             sktr->skel->LimbCount);
    for (const auto &list : lists) {
        if (to_skeleton) memcpy(list.skel, list.own, list.bytes);
        else memcpy(list.own, list.skel, list.bytes);
    }
}

void pose_save(PoseSnapshot *s, const SkelTransform *sktr)
{
    s->SlerpStep = sktr->SlerpStep;
    pose_copy(s, sktr, false);
}

void pose_restore(const PoseSnapshot *s, SkelTransform *sktr)
{
    sktr->SlerpStep = s->SlerpStep;
    pose_copy(s, sktr, true);
}

// The caller's skeleton and the snapshot's lists must outlive out, which only points at them.
// Steps run on out change those lists directly, but SlerpStep is a copy and its advance does not
// reach the snapshot.
void pose_bind(PoseSnapshot *s, const SkelTransform *sktr, SkelTransform *out, Skeleton *skeleton)
{
    *out = *sktr;
    *skeleton = *sktr->skel;
    skeleton->LimbList = s->LimbList;
    out->skel = skeleton;
    out->SlerpStep = s->SlerpStep;
    out->AQuaternionList = s->AQuaternionList;
    out->BQuaternionList = s->BQuaternionList;
    out->ItrpQuaternionList = s->ItrpQuaternionList;
    out->TempQuaternionList = s->TempQuaternionList;
    out->LimbListS = s->LimbListS;
    out->LimbListE = s->LimbListE;
}

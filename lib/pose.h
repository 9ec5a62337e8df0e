// The state of a character's animation step, as one record: where the step
// is in the motion (the motion, the pose it heads for, whether that pose is
// still to be started, the transition's two ends) and a copy of everything a
// step changes in the skeleton transform. Stepping back, the overlapped
// steps and contact sheets keep such copies and put them back.
#pragma once

#include <stdint.h>

#include "lib/motn.h"
#include "lib/skel.h"

// Where a transition's rotations come from: pose `pose` of `motion`, or with
// no motion the skeleton's rotations before the first pose was started.
struct PoseSource {
    Motn *motion;
    int32_t pose;
};

// Where the step is: the motion, the pose the interpolation heads for,
// whether that pose is still to be started before the next step, and the
// poses the transition under way goes from and to.
struct PoseCursor {
    Motn *motion;
    int32_t pose_no;
    bool pending;
    PoseSource from, to;
};

// A skeleton's step state: the slerp step, the transition's rotations, the
// posed limb points and the limbs (their pose angles), LimbCount of each.
struct PoseSnapshot {
    PoseCursor cursor;
    int32_t LimbCount;
    int32_t SlerpStep;
    Quaternion *AQuaternionList;
    Quaternion *BQuaternionList;
    Quaternion *ItrpQuaternionList;
    Quaternion *TempQuaternionList;
    Vec3 *LimbListS;
    Vec3 *LimbListE;
    Limb *LimbList;
};

// Lists for limbs limbs; fatal (module pose) if they cannot be allocated.
void pose_alloc(PoseSnapshot *snapshot, int32_t limbs);
// Frees the lists; the record is empty afterwards (safe to call again).
void pose_free(PoseSnapshot *snapshot);
// The skeleton's step state into the snapshot (allocated for its limbs).
void pose_save(PoseSnapshot *snapshot, const SkelTransform *sktr);
// The snapshot's step state back into the skeleton.
void pose_restore(const PoseSnapshot *snapshot, SkelTransform *sktr);
// A skeleton transform that shares sktr's fixed lists and works on the
// snapshot's: *out and *skeleton (the limbs) point at the snapshot's lists.
void pose_bind(PoseSnapshot *snapshot, const SkelTransform *sktr, SkelTransform *out, Skeleton *skeleton);

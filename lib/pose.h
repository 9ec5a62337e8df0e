// One instance of a character in motion: everything an animation step
// changes, apart from the character's records, which stay as they were read.
// A character loaded once can be played by any number of instances at once
// (one per thread, per picture, per step kept ahead), each made from it with
// character_pose (lib/character.h), and copied one into another with
// pose_copy.
//
// Also here: where a step is in its motion (PoseCursor), which the scene and
// the step history keep beside the instance.
#pragma once

#include <stdint.h>

#include "iff/mtn.h"
#include "iff/skl.h"
#include "lib/math3d.h"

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

// What a step changes, per instance: the pose's angle bytes, the
// transition's rotations, the posed limbs, the interpolation position and
// count, and the deformed vertices.
struct Pose {
    int32_t LimbCount;              // the skeleton's
    int32_t VertexCount;            // the shape's
    LimbAngle *PoseAngleList;       // per limb: the pose's angle bytes (at first the skeleton file's)
    Quaternion *AQuaternionList;    // per limb: pose being left
    Quaternion *BQuaternionList;    // per limb: pose being approached
    Quaternion *ItrpQuaternionList; // per limb: interpolated pose rotation
    Quaternion *TempQuaternionList; // per limb: accumulated rotation, model space
    Vec3 *LimbListS;                // per limb: start point (joint)
    Vec3 *LimbListE;                // per limb: end point
    int32_t SlerpStep;              // the interpolation step to make next
    int32_t SlerpStepCount;         // steps from pose to pose: a playback setting
    Vec3 *VertexList;               // VertexCount working vertices, as the last deformation left them
};

// An instance of limbs limbs and vertices vertices, every list and counter
// zero; fatal (module pose) if a list cannot be allocated.
Pose *pose_alloc(int32_t limbs, int32_t vertices);
// A new instance equal to source, its SlerpStepCount too.
Pose *pose_clone(const Pose *source);
// dest takes source's step state, list by list, and keeps its own
// SlerpStepCount (a setting, not state); both must be instances of one
// character (fatal otherwise).
void pose_copy(Pose *dest, const Pose *source);
// dest made ready for the step after source's: everything a step reads
// (the angles, the rotations, the limbs, SlerpStep and SlerpStepCount) taken
// from source; dest's VertexList is left as it was, for the step's
// deformation writes every vertex. Both must be instances of one character
// (fatal otherwise).
void pose_seed(Pose *dest, const Pose *source);
// Releases the instance (null is fine).
void pose_free(Pose *pose);

// Stepping back (key F): what each forward step left behind, kept small
// enough to hold thousands of steps. A step is not stored as its rotations
// but as the poses its transition goes from and to, its slerp step and the
// viewer's motion and pose; going back recomputes the rotations from those
// with the functions the forward step used, so the picture is the one that
// step showed, bit for bit.
#pragma once

#include "lib/motn.h"

// Where a transition's rotations come from: pose `pose` of `motion`, or with
// no motion the skeleton's rotations before the first pose was started.
struct PoseSource {
    Motn *motion;
    int32_t pose;
};

// Forgets every step and takes the skeleton's present state (the stored pose
// of the start-up, before any step) as the start; fatal if it cannot be kept.
void history_init(void);
// The transition the step on screen is in: the poses it goes from and to.
void history_transition(PoseSource *from, PoseSource *to);
// Called when a forward step goes on screen, with the transition it is in:
// the state it left (current_motion, pose_no, pose_pending, sktr's slerp step).
void history_record(PoseSource from, PoseSource to);
// Back to the state after the step before the last one kept: the rotations,
// the deformation, current_motion, pose_no and pose_pending, and the shape
// and skeleton lists recompiled. False (nothing changes) at the start or
// when the oldest step kept is reached.
bool history_back(void);
// Steps made since the start and not gone back over.
long history_steps(void);

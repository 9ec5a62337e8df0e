// Stepping back (key F): what each forward step left behind, kept small
// enough to hold thousands of steps. A step is not stored as its rotations
// but as the poses its transition goes from and to, its slerp step and the
// viewer's motion and pose; going back recomputes the rotations from those
// with the functions the forward step used, so the picture is the one that
// step showed, bit for bit.
#pragma once

#include "lib/motn.h"

// Forgets every step and takes the skeleton's present state (the stored pose
// of the start-up, before any step) as the start; fatal if it cannot be kept.
void history_init(void);
// motn_start_pose(motion, sktr, pose), remembering the poses of the
// transition it begins.
void history_start_pose(Motn *motion, int pose);
// Called at the end of every forward step: the state it left.
void history_record(void);
// Back to the state after the step before the last one kept: the rotations,
// the deformation, current_motion, pose_no and pose_pending, and the shape
// and skeleton lists recompiled. False (nothing changes) at the start or
// when the oldest step kept is reached.
bool history_back(void);
// Steps made since the start and not gone back over.
long history_steps(void);

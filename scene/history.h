// Stepping back (key F): what each forward step left behind, kept small
// enough to hold thousands of steps. A step is not stored as its rotations
// but as the pose cursor (the poses its transition goes from and to, the
// motion and pose) and its slerp step; going back recomputes the rotations
// from those with the functions the forward step used, so the picture is
// the one that step showed, bit for bit.
#pragma once

struct History;
struct Scene;

// Forgets every step and takes the instance's present state (the stored pose
// of the start-up, before any step) as the start; fatal if it cannot be kept.
void history_init(Scene *scene);
// Called when a forward step goes on screen (scene->pose and the instance
// already hold it); nothing is kept before history_init.
void history_record(Scene *scene);
// Back to the state after the step before the last one kept: the rotations,
// the deformation, the pose cursor, and the shape and skeleton lists
// recompiled. False (nothing changes) at the start or when the oldest step
// kept is reached.
bool history_back(Scene *scene);
// Steps made since the start and not gone back over.
long history_steps(const Scene *scene);
void history_free(History *history);

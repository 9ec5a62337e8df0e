// The animation step: one interpolation step of the motion, the deformation,
// and the shape and skeleton lists recompiled; and the switches of motion.
// The overlapped steps of the viewer make the same step in parts: the
// records' part on instances of their own, the lists elsewhere.
#pragma once

#include "lib/pose.h"

struct Scene;

// One step in the making: the pose cursor it advances and the pose it
// reached (-1 if none), for the -v message.
struct StepState {
    PoseCursor pose;
    int reached;
};

// The whole step on the current thread; fatal only through the motion
// library.
void scene_step(Scene *scene);
// The step on screen, to start the next from.
StepState step_state(const Scene *scene);
// The motion step and the deformation on the instance given (the scene's,
// or one of its own of the scene's character).
void step_records(const Scene *scene, StepState *state, Pose *pose);
// The step goes on screen: the scene's pose cursor, with -v the pose
// message, and the step kept for going back.
void step_commit(Scene *scene, const StepState *state);
// The next motion of the list (after the last, the first); pose 0.
void scene_next_motion(Scene *scene);
// The previous motion of the list (before the first, the last); pose 0.
void scene_previous_motion(Scene *scene);

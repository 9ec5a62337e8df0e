// The viewer's control: keys and arrow keys, and the animation step driven
// by key f or, while play is on, by the idle callback.
#pragma once

#include "lib/motn.h"

// GLUT keyboard callback (see help_text); Esc and q exit with status 0.
void keyboard(unsigned char key, int x, int y);
// GLUT special-key callback: the arrow keys turn the view.
void special(int key, int x, int y);
// GLUT idle callback: one step and a redisplay while play is on. While play
// is off it unregisters itself; key p registers it again.
void idle(void);
// One interpolation step of current_motion, the deformation, and the shape
// and skeleton lists recompiled; fatal only through the motion library.
void step_motion(void);

// The parts of a step, which the overlapped steps of player/worker.h share.
// What one step reads and advances besides the records: the motion, the
// pose it heads for, whether that pose is still to be started, and the pose
// the step reached (-1 if none), for the -v message.
struct StepState {
    Motn *motion;
    int pose_no;
    bool pose_pending;
    int reached;
};
// current_motion, pose_no and pose_pending: the step on screen.
StepState step_state(void);
// The motion step and the deformation on the skeleton and shape records
// given (sktr and retr, or the worker's copies of what a step changes).
void step_records(StepState *state, SkelTransform *skeleton, RealTransform *shape);
// The step goes on screen: pose_no and pose_pending, and with -v the pose
// message.
void step_commit(const StepState *state);
// The next motion of the list (after the last, the first); pose_no 0.
void next_motion(void);

// The viewer's control: keys, arrow keys and the mouse, and the animation
// step driven by key f or, while play is on, by the playback timer (or the
// idle callback with -r 0).
#pragma once

#include "lib/motn.h"
#include "player/history.h"

// GLUT keyboard callback (see help_text); Esc and q exit with status 0.
void keyboard(unsigned char key, int x, int y);
// GLUT special-key callback: the arrow keys turn the view, Home resets it.
void special(int key, int x, int y);
// GLUT mouse callback: a left or middle press starts a drag; the wheel
// (buttons 3 and 4 as GLUT numbers them) zooms as the keys 0 and 9 do.
void mouse(int button, int state, int x, int y);
// GLUT motion callback: a left drag turns the view (across about the
// vertical screen axis as z and x do, up and down as the up and down arrows
// do), a middle drag moves the figure with the pointer.
void motion(int x, int y);
// GLUT idle callback: one step and a redisplay while play is on with rate
// 0. Otherwise it unregisters itself; key p registers it again.
void idle(void);
// One interpolation step of current_motion, the deformation, and the shape
// and skeleton lists recompiled; fatal only through the motion library.
void step_motion(void);

// The parts of a step, which the overlapped steps of player/worker.h share.
// What one step reads and advances besides the records: the motion, the
// pose it heads for, whether that pose is still to be started, and the pose
// the step reached (-1 if none), for the -v message; and the transition the
// step is in, for stepping back.
struct StepState {
    Motn *motion;
    int pose_no;
    bool pose_pending;
    int reached;
    PoseSource from, to;
};
// current_motion, pose_no, pose_pending and the transition: the step on screen.
StepState step_state(void);
// The motion step and the deformation on the skeleton and shape records
// given (sktr and retr, or the worker's copies of what a step changes).
void step_records(StepState *state, SkelTransform *skeleton, RealTransform *shape);
// The step goes on screen: pose_no and pose_pending, with -v the pose
// message, and the step kept for going back.
void step_commit(const StepState *state);
// The next motion of the list (after the last, the first); pose_no 0.
void next_motion(void);
// The previous motion of the list (before the first, the last); pose_no 0.
void previous_motion(void);
// Forgets a drag under way (for in-process tests).
void input_reset(void);

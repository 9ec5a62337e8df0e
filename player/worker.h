// Overlapped steps: while play is on, the step after the one on screen (the
// motion step, the deformation, the shape and skeleton lists) is made on a
// second thread, in an OpenGL context that shares the window's display
// lists, while the main thread replays the lists of the step shown.
//
// The two list pairs (skeleton, shape) live beside list_base; the window's
// own LIST_SKELETON and LIST_SHAPE then hold one call of the pair on screen,
// recompiled (a single command each) when the pairs swap. Drawing stays the
// replay of compiled lists, and what is drawn is the same, command for
// command, as with every step made on the main thread.
//
// While a step is being prepared the worker owns sktr and retr; pose_no,
// pose_pending and current_motion always describe the step on screen, and
// the prepared step's values replace them only when step_motion shows it.
#pragma once

// --one-thread: every step on the main thread, as each key press or play
// tick makes it. Off by default.
extern bool one_thread;

// The overlapped path behind step_motion: shows the oldest prepared step
// (waiting for its worker if it is not done yet), or makes the step at once
// when none is prepared, and while play is on starts preparing the next. False
// when step_motion is to make the step itself: with --one-thread, or when no
// shared context could be had (a line on stderr says so, once).
bool worker_step(void);
// Waits for the prepared steps and throws them away. Anything that changes
// what the next step reads (the motion, the pose, play) calls it first.
void worker_discard(void);
// The key handler's part: every key but those that only change the view or
// the layers (and f, which shows the oldest prepared step) discards them.
void worker_key(unsigned char key);
// Throws the prepared steps away, joins the workers and releases their
// contexts, lists and buffers; the next step starts them again. Registered
// with atexit when the workers first start, so that q and Esc (which call
// exit) leave nothing running; safe to call again.
void worker_stop(void);

// Overlapped steps: while play is on, the step after the one on screen (the
// motion step, the deformation, the shape and skeleton lists) is made on a
// second thread, in an OpenGL context that shares the window's display
// lists, while the main thread replays the lists of the step shown.
//
// The two list pairs (skeleton, shape) live beside the scene's list_base;
// the window's own LIST_SKELETON and LIST_SHAPE then hold one call of the
// pair on screen, recompiled (a single command each) when the pairs swap.
// Drawing stays the replay of compiled lists, and what is drawn is the same,
// command for command, as with every step made on the main thread.
//
// Each step being prepared has an instance of the character of its own; the
// scene's instance and pose cursor always describe the step on screen, and
// the prepared step's instance and cursor take their place only when
// worker_step shows it (the instance it replaces goes to the job).
#pragma once

struct Scene;
struct Workers;

// The workers of one window, not started yet; fatal if it cannot be had.
Workers *worker_create(void);
// The overlapped path of the viewer's step: shows the oldest prepared step
// (waiting for its worker if it is not done yet), or makes the step at once
// when none is prepared, and while play is on starts preparing the next.
// False when the step is to be made on the main thread: when no shared
// context could be had (a line on stderr says so, once).
bool worker_step(Workers *workers, Scene *scene);
// Waits for the prepared steps and throws them away. Anything that changes
// what the next step reads (the motion, the pose, play) calls it first.
void worker_discard(Workers *workers);
// The key handler's part: a key of the key table that does not keep the
// prepared steps (and any key the table lacks) discards them.
void worker_key(Workers *workers, int key);
// Throws the prepared steps away, joins the workers and releases their
// contexts, lists and buffers; the next step starts them again. Safe to
// call again, and with null.
void worker_stop(Workers *workers);

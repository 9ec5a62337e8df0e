// The viewer's control: GLUT's callbacks (keys, special keys, the mouse,
// idle, reshape, display), the playback timer and the step, on the viewer.
// GLUT's callbacks take no argument of ours, so they reach the one viewer of
// the process through the pointer viewer_attach sets; every other function
// is handed its viewer.
#pragma once

struct Viewer;

// A fresh viewer: default options, an empty scene over them, the monotonic
// clock.
void viewer_init(Viewer *viewer);
// The viewer the GLUT callbacks act on. On the first call the workers are
// set to be joined at exit, so that q and Esc (which call exit) leave
// nothing running: call it once the window is open, so that this runs
// before GLUT's own clean-up at exit.
void viewer_attach(Viewer *viewer);

// GLUT keyboard callback (see the key table); Esc and q exit with status 0.
void keyboard(unsigned char key, int x, int y);
// GLUT special-key callback: the arrow keys turn the view, Home resets it.
void special(int key, int x, int y);
// GLUT mouse callback: a left or middle press starts a drag; the wheel
// (buttons 3 and 4 as GLUT numbers them) zooms as the keys 0 and 9 do.
void mouse(int button, int state, int x, int y);
// GLUT motion callback: a left drag turns the view (across about the
// vertical screen axis as z and x do, up and down as the up and down arrows
// do), a middle drag moves the figure with the pointer.
void drag(int x, int y);
// GLUT idle callback: with rate 0 while play is on, one step and a
// redisplay on every call. Otherwise (play off, or the timer steps) it
// unregisters itself; key p registers it again.
void idle(void);
// GLUT reshape: records the size, recompiles the help overlay (and its
// picture, drawing into the back buffer), sets the viewport.
void reshape(int width, int height);
// GLUT display: viewer_draw, then the buffer swap.
void display(void);
// display, then the frame count of --frames: the pictures follow one
// another without waiting for events, and the process ends once the last
// one is on screen.
void display_counted(void);

// A key as the scene codes it (scene/keys.h).
void viewer_key(Viewer *viewer, int key);
// One step: the overlapped path while it is available and not turned off
// by --one-thread, else the scene's own on the main thread.
void viewer_step(Viewer *viewer);
// The step that is due at the viewer's clock, if one is; the milliseconds
// until the next in wait_ms; 1 when a step was made, else 0.
int playback_tick(Viewer *viewer, int *wait_ms);

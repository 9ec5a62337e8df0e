// The viewer's control: keys and arrow keys, and the animation step driven
// by key f or, while play is on, by the idle callback.
#pragma once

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
// The next motion of the list (after the last, the first); pose_no 0.
void next_motion(void);

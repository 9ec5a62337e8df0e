// The viewer's start-up, step by step; main runs them in this order after
// parse_options and then enters the GLUT main loop, which never returns.
#pragma once

// Puts the settings and the scene state back to their values before
// parse_options, so that tests can start the viewer again in one process.
// The window, once open, and the records already loaded stay.
void player_reset(void);
// Loads the character of the description (bed_path or "kep.bed") with the
// slerp steps of -i: the skin, the skeleton, the motions and the shape, in
// this order, then the binding, the rest pose and the stored pose; fatal on
// any failure.
void player_load(void);
// Chooses current_motion: "STAND_2" for "kep.bed", else motion_name, the
// first motion for "root"; prints the -v and -n lines. Fatal when the name is
// not found (the names there are listed on stderr first), or when the motion
// file holds no motion at all. With kep.bed, a -m naming another motion than
// STAND_2 gives a notice on stderr. The step history starts here.
void player_choose_motion(void);
// Prints the help text, then opens the double-buffered RGBA window with a
// depth buffer and the title; with -v prints the OpenGL and information
// blocks. GLUT is initialised with command alone as its command line.
void player_open_window(const char *command);
// OpenGL state, textures and the axes, skeleton and shape lists.
void player_setup_scene(void);
// Registers the GLUT callbacks (the mouse's after those of the keys, the
// reshape, idle and display) and asks for the window's 640 x 480.
void player_register_callbacks(void);

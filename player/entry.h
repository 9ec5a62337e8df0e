// The viewer's start-up, step by step; main runs them in this order after
// parse_options and then enters the GLUT main loop, which never returns.
#pragma once

struct Viewer;

// Loads the character of the description (its path or "kep.bed") with the
// slerp steps of -i: the skin, the skeleton, the motions and the shape, in
// this order, then the binding, the rest pose and the stored pose; fatal on
// any failure.
void player_load(Viewer *viewer);
// Chooses the motion (scene_choose_motion); the step history starts here.
void player_choose_motion(Viewer *viewer);
// Prints the help text, then opens the double-buffered RGBA window with a
// depth buffer, the title and the window class "talvo"; with -v prints the OpenGL and information
// blocks. GLUT is initialised once a process, with command alone as its
// command line.
void player_open_window(Viewer *viewer, const char *command);
// OpenGL state, textures and the axes, skeleton and shape lists.
void player_setup_scene(Viewer *viewer);
// Attaches the viewer, registers the GLUT callbacks (the mouse's after
// those of the keys, the reshape, idle and display) and asks for the
// window's 640 x 480.
void player_register_callbacks(Viewer *viewer);

// The viewer: its options, its scene and what the window adds to them (the
// overlapped steps, the drag under way, the playback timer, the help
// overlay's picture, the compiled status line), as one record. Its
// functions and GLUT's callbacks are in player/input.h.
#pragma once

#include <GL/gl.h>

#include "scene/options.h"
#include "scene/scene.h"

struct Workers;

// The text the status list was last compiled with, and where.
struct StatusList {
    char text[512] = "";
    int y = -1, width = -1, height = -1;
    GLuint list = 0;
};

struct Viewer {
    Options options;
    Scene scene;
    Workers *workers = nullptr;    // made at the first overlapped step
    double (*clock)(void) = nullptr; // the playback's clock in seconds (monotonic); tests put their own
    int timer_generation = 0;      // the playback timer's; a timer of an older one ends itself
    int drag_button = -1;          // the button of the drag under way, or -1
    int drag_x = 0, drag_y = 0;    // the pointer when the drag last moved
    int frames_shown = 0;          // pictures swapped so far, for --frames
    GLuint help_texture = 0;       // the help overlay's picture
    StatusList status;
};

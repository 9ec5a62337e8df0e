// What the window draws over the scene in GLUT's bitmap font: the help
// text and the status line, and the viewer's fixed help text.
#pragma once

#include <GL/gl.h>

struct Viewer;

// The help text the window shows at start (key h), as the viewer has always
// printed it.
extern const char help_text[];

// help_text and a newline on stdout.
void print_help(void);
// Shadowed text in the bitmap font; (x, y) is the first line's start in
// window pixels from the lower-left corner; lines are 18 pixels apart.
void text_list(GLuint list, int x, int y, const char *text);
// The window's new size: the scene's viewport and projection, the help
// overlay recompiled and its picture made (drawing into the back buffer).
void overlay_reshape(Viewer *viewer, int width, int height);
// The status line's baseline: the window's bottom, or, while the help text
// reaches down there, the help's empty line 24, so the two never overlap.
int status_baseline(const Viewer *viewer);
// Recompiles the status list when its text, place or the window changed.
void status_update(Viewer *viewer);
// The status list brought up to date, then the scene drawn into the back
// buffer.
void overlay_draw(Viewer *viewer);

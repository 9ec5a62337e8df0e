// The viewer's start-up.
#include "player/entry.h"

#include <GL/glut.h>
// After glut.h, which it builds on: GLUT_INIT_STATE.
#include <GL/freeglut_ext.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

#include "player/input.h"
#include "player/overlay.h"
#include "player/viewer.h"
#include "scene/options.h"
#include "scene/setup.h"

void player_load(Viewer *viewer)
{
    scene_load(&viewer->scene);
}

void player_choose_motion(Viewer *viewer)
{
    scene_choose_motion(&viewer->scene);
}

// GLUT names no class for its windows: the desktop finds the viewer's
// entry and icon by this one (the entry's StartupWMClass).
static void set_window_class(void)
{
    Display *display = glXGetCurrentDisplay();
    GLXDrawable window = glXGetCurrentDrawable();
    if (!display || !window) return;
    char name[] = "talvo";
    XClassHint hint = {name, name};
    XSetClassHint(display, window, &hint);
}

void player_open_window(Viewer *viewer, const char *command)
{
    char title[128];
    window_title(title, sizeof title);
    print_help();
    // GLUT sees no argument of the viewer's; a process initialises it once.
    if (!glutGet(GLUT_INIT_STATE)) {
        // The overlapped steps' worker threads make their contexts current
        // through the same display connection.
        XInitThreads();
        char *argv[] = {(char *)command, nullptr};
        int argc = 1;
        glutInit(&argc, argv);
    }
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow(title);
    set_window_class();
    if (viewer->options.verbose) {
        print_gl_info();
        print_info();
    }
}

void player_setup_scene(Viewer *viewer)
{
    scene_setup(&viewer->scene);
}

void player_register_callbacks(Viewer *viewer)
{
    viewer_attach(viewer);
    glutKeyboardFunc(keyboard);
    glutSpecialFunc(special);
    glutReshapeFunc(reshape);
    glutIdleFunc(idle);
    glutDisplayFunc(viewer->options.frame_limit > 0 ? display_counted : display);
    glutMouseFunc(mouse);
    glutMotionFunc(drag);
    glutReshapeWindow(viewer->scene.width, viewer->scene.height);
}

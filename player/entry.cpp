// The viewer's start-up.
#include "player/entry.h"

#include <GL/glut.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/character.h"
#include "lib/diag.h"
#include "player/history.h"
#include "player/input.h"
#include "player/options.h"
#include "player/playback.h"
#include "player/scene.h"
#include "player/shape.h"
#include "player/texture.h"
#include "player/view.h"
#include "player/worker.h"

// A motion's name, which the file need not end with a NUL within its field.
#define MOTION_NAME(motion) (int)sizeof (motion)->motn.Name, (motion)->motn.Name

// Pictures swapped so far, for --frames.
static int frames_shown = 0;

// display, then the frame count of --frames: the pictures follow one
// another without waiting for events, and the process ends once the last
// one is on screen.
static void display_counted(void)
{
    display();
    if (++frames_shown >= frame_limit) {
        glFinish();
        exit(0);
    }
    glutPostRedisplay();
}

void player_reset(void)
{
    bed_path = nullptr;
    slerp_steps = 5;
    motion_name = "root";
    list_motions = verbose = scale_textures = false;
    want_usage = want_version = false;
    show_shape = show_help = true;
    show_skeleton = show_orts = play_idle = show_status = false;
    keep_proportions = false;
    pan_x = pan_y = 0.0f;
    playback_reset();
    input_reset();
    pose_no = 0;
    pose_pending = true;
    texture_filter = GL_NEAREST;
    // The overlapped steps and the frame limit.
    worker_stop();
    one_thread = false;
    frame_limit = 0;
    frames_shown = 0;
}

void player_load(void)
{
    const char *path = description_path();
    if (verbose) printf("using bed-file %s\n", path);
    Character *c = character_load(path, slerp_steps);
    bed = c->bed;
    sntr = c->sntr;
    sktr = c->sktr;
    retr = c->retr;
    motion_head = c->motions;
}

void player_choose_motion(void)
{
    const char *name = motn_default_name(description_path(), motion_name);
    // The default description overrides the -m of its user: say so.
    if (strcmp(name, motion_name) != 0 && strcmp(motion_name, "root") != 0)
        fprintf(stderr, "kep.bed plays STAND_2, not %s: name it ./kep.bed to choose another motion\n", motion_name);
    if (strcmp(name, "root") == 0) {
        current_motion = motion_head->next;
        FATAL_IF(!current_motion, "no motion in %s", bed->motn);
    } else {
        if (!motn_lookup(motion_head, name)) {
            fprintf(stderr, "the motions of %s:\n", bed->motn);
            for (const Motn *m = motion_head->next; m; m = m->next)
                fprintf(stderr, "  %.*s\n", MOTION_NAME(m));
        }
        current_motion = motn_find(motion_head, name);
    }
    history_init();
    if (verbose) printf("current motion %.*s:%d\n", MOTION_NAME(current_motion), current_motion->motn.PoseCount);
    if (list_motions) {
        for (const Motn *motion = motion_head->next; motion; motion = motion->next)
            printf("%.*s\n", MOTION_NAME(motion));
        fflush(stdout);
    }
}

void player_open_window(const char *command)
{
    const char *title = window_title();
    print_help();
    // GLUT sees no argument of the viewer's; a process initialises it once.
    static bool glut_ready = false;
    if (!glut_ready) {
        // The overlapped steps' worker threads make their contexts current
        // through the same display connection.
        XInitThreads();
        char *argv[] = {(char *)command, nullptr};
        int argc = 1;
        glutInit(&argc, argv);
        glut_ready = true;
    }
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow(title);
    if (verbose) {
        print_gl_info();
        print_info();
    }
}

void player_setup_scene(void)
{
    gl_init(retr);
    texture_init(retr);
    orts_list(list_base + LIST_ORTS, retr);
    skeleton_list(list_base + LIST_SKELETON, sktr);
    shape_list(list_base + LIST_SHAPE, retr);
}

void player_register_callbacks(void)
{
    glutKeyboardFunc(keyboard);
    glutSpecialFunc(special);
    glutReshapeFunc(reshape);
    glutIdleFunc(idle);
    glutDisplayFunc(frame_limit > 0 ? display_counted : display);
    glutMouseFunc(mouse);
    glutMotionFunc(motion);
    glutReshapeWindow(window_width, window_height);
}

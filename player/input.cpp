// The GLUT callbacks: keys, special keys, the mouse, the playback timer,
// the idle callback, reshape and display, each on the attached viewer.
#include "player/input.h"

#include <GL/glut.h>
#include <stdlib.h>
#include <time.h>

#include "player/overlay.h"
#include "player/screenshot.h"
#include "player/viewer.h"
#include "player/worker.h"
#include "scene/keys.h"
#include "scene/options.h"
#include "scene/setup.h"
#include "scene/step.h"
#include "scene/view.h"

// The one viewer of the process: GLUT's callbacks carry no pointer of ours.
static Viewer *the_viewer = nullptr;

// GLUT's numbers of the wheel's notches (X buttons 4 and 5).
static const int WHEEL_UP = 3;
static const int WHEEL_DOWN = 4;

static double monotonic_seconds(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void viewer_init(Viewer *viewer)
{
    *viewer = Viewer();
    viewer->clock = monotonic_seconds;
    scene_init(&viewer->scene, &viewer->options);
}

static void viewer_exit(void)
{
    if (the_viewer) worker_stop(the_viewer->workers);
}

void viewer_attach(Viewer *viewer)
{
    if (!the_viewer) atexit(viewer_exit);
    the_viewer = viewer;
}

void viewer_step(Viewer *viewer)
{
    // While play is on, the step may already be prepared by the worker
    // threads (player/worker.h); with --one-thread it is made here, and with
    // --draw buffers, which compile nothing a worker could take over.
    if (!viewer->options.one_thread && !viewer->options.draw_buffers) {
        if (!viewer->workers) viewer->workers = worker_create();
        if (worker_step(viewer->workers, &viewer->scene)) return;
    }
    scene_step(&viewer->scene);
}

static void playback_timer(int generation)
{
    Viewer *viewer = the_viewer;
    if (!viewer || generation != viewer->timer_generation || !viewer->scene.play ||
        viewer->scene.schedule.step_rate <= 0.0)
        return;
    int wait_ms;
    if (playback_tick(viewer, &wait_ms)) glutPostRedisplay();
    glutTimerFunc((unsigned)wait_ms, playback_timer, generation);
}

// Each start hands its timer a new number: a timer left over from an earlier
// start (play turned off and on again, or the rate changed) ends itself.
static void timer_restart(Viewer *viewer, int wait_ms)
{
    viewer->timer_generation++;
    glutTimerFunc((unsigned)wait_ms, playback_timer, viewer->timer_generation);
}

int playback_tick(Viewer *viewer, int *wait_ms)
{
    if (!schedule_tick(&viewer->scene.schedule, viewer->clock(), wait_ms)) return 0;
    viewer_step(viewer);
    return 1;
}

static void play_toggle(Viewer *viewer)
{
    Scene *scene = &viewer->scene;
    scene->play = !scene->play;
    if (!scene->play) return;
    schedule_start(&scene->schedule, viewer->clock());
    if (scene->schedule.step_rate > 0.0)
        timer_restart(viewer, 0);
    else
        glutIdleFunc(idle);
}

static void rate_change(Viewer *viewer, bool faster)
{
    Scene *scene = &viewer->scene;
    int wait_ms;
    bool changed = faster ? schedule_faster(&scene->schedule, scene->play, viewer->clock(), &wait_ms)
                          : schedule_slower(&scene->schedule, scene->play, viewer->clock(), &wait_ms);
    if (changed) timer_restart(viewer, wait_ms);
}

// The keys that need the window, the clock or a file; the others are the
// scene's own.
static void program_key(Viewer *viewer, KeyAction action)
{
    switch (action) {
    case ACTION_QUIT: exit(0);
    case ACTION_STEP: viewer_step(viewer); break;
    case ACTION_PLAY: play_toggle(viewer); break;
    case ACTION_FASTER: rate_change(viewer, true); break;
    case ACTION_SLOWER: rate_change(viewer, false); break;
    case ACTION_SCREENSHOT: screenshot(viewer); break;
    case ACTION_SCREENSHOT_PNG: screenshot_png(viewer); break;
    case ACTION_HELP: viewer->scene.layers.help = !viewer->scene.layers.help; break;
    case ACTION_BUILD: print_build(); break;
    default: scene_key(&viewer->scene, action); break;
    }
}

void viewer_key(Viewer *viewer, int key)
{
    // Prepared steps that the key changes are thrown away; the arrow keys
    // and Home change only the view.
    if (key < 256) worker_key(viewer->workers, key);
    const KeyEntry *entry = key_find(key);
    if (!entry) return;
    program_key(viewer, entry->action);
    glutPostRedisplay();
}

void keyboard(unsigned char key, int, int)
{
    viewer_key(the_viewer, key);
}

void special(int key, int, int)
{
    static const struct {
        int glut, scene;
    } keys[] = {{GLUT_KEY_LEFT, SCENE_KEY_LEFT},
                {GLUT_KEY_RIGHT, SCENE_KEY_RIGHT},
                {GLUT_KEY_UP, SCENE_KEY_UP},
                {GLUT_KEY_DOWN, SCENE_KEY_DOWN},
                {GLUT_KEY_HOME, SCENE_KEY_HOME}};
    for (const auto &k : keys)
        if (k.glut == key) viewer_key(the_viewer, k.scene);
}

void mouse(int button, int state, int x, int y)
{
    Viewer *viewer = the_viewer;
    if (state != GLUT_DOWN) {
        if (button == viewer->drag_button) viewer->drag_button = -1;
        return;
    }
    if (button == WHEEL_UP || button == WHEEL_DOWN) {
        view_zoom(&viewer->scene, button == WHEEL_UP ? VIEW_ZOOM_IN : VIEW_ZOOM_OUT);
        glutPostRedisplay();
        return;
    }
    if (button != GLUT_LEFT_BUTTON && button != GLUT_MIDDLE_BUTTON) return;
    viewer->drag_button = button;
    viewer->drag_x = x;
    viewer->drag_y = y;
}

void drag(int x, int y)
{
    Viewer *viewer = the_viewer;
    Scene *scene = &viewer->scene;
    if (viewer->drag_button < 0) return;
    const int dx = x - viewer->drag_x, dy = y - viewer->drag_y;
    if (dx == 0 && dy == 0) return;
    viewer->drag_x = x;
    viewer->drag_y = y;
    view_drag(scene, viewer->drag_button == GLUT_LEFT_BUTTON, dx, dy);
    glutPostRedisplay();
}

void idle(void)
{
    Viewer *viewer = the_viewer;
    // Unregistered while play is off (or the timer steps), so the main loop
    // can wait for events instead of calling back without end.
    if (!viewer->scene.play || viewer->scene.schedule.step_rate > 0.0) {
        glutIdleFunc(nullptr);
        return;
    }
    viewer_step(viewer);
    glutPostRedisplay();
}

void reshape(int width, int height)
{
    overlay_reshape(the_viewer, width, height);
}

void display(void)
{
    overlay_draw(the_viewer);
    glutSwapBuffers();
}

void display_counted(void)
{
    display();
    if (++the_viewer->frames_shown >= the_viewer->options.frame_limit) {
        glFinish();
        exit(0);
    }
    glutPostRedisplay();
}

// Keys, the mouse and the animation step.
#include "player/input.h"

#include <GL/glut.h>
#include <stdio.h>
#include <stdlib.h>

#include "player/history.h"
#include "player/options.h"
#include "player/playback.h"
#include "player/scene.h"
#include "player/screenshot.h"
#include "player/shape.h"
#include "player/texture.h"
#include "player/view.h"
#include "player/worker.h"

static const unsigned char KEY_ESCAPE = 27;
// A drag across 20 pixels turns as far as one press of z or x.
static const float DRAG_DEGREES_PER_PIXEL = 0.5f;
// GLUT's numbers of the wheel's notches (X buttons 4 and 5).
static const int WHEEL_UP = 3;
static const int WHEEL_DOWN = 4;

static int drag_button = -1; // the button of the drag under way, or -1
static int drag_x, drag_y;   // the pointer when the drag last moved

void input_reset(void)
{
    drag_button = -1;
}

static void play_toggle(void)
{
    play_idle = !play_idle;
    if (!play_idle) return;
    if (step_rate > 0.0)
        playback_start();
    else
        glutIdleFunc(idle);
}

void keyboard(unsigned char key, int, int)
{
    worker_key(key); // prepared steps that the key changes are thrown away
    switch (key) {
    case KEY_ESCAPE:
    case 'q':
        exit(0);
    case '0': view_zoom(VIEW_ZOOM_IN); break;
    case '9': view_zoom(VIEW_ZOOM_OUT); break;
    case '+': playback_faster(); break;
    case '-': playback_slower(); break;
    case 'a': toggle_alpha_test(); break;
    case 'b': toggle_filter(); break;
    case 'f': step_motion(); break;
    case 'F': history_back(); break;
    case 'h': show_help = !show_help; break;
    case 'i': show_status = !show_status; break;
    case 'k': view_keep_proportions(!keep_proportions); break;
    case 'm': show_shape = !show_shape; break;
    case 'n': next_motion(); break;
    case 'N': previous_motion(); break;
    case 'o': show_orts = !show_orts; break;
    case 'p': play_toggle(); break;
    case 'r': break;
    case 's': show_skeleton = !show_skeleton; break;
    case 'v': print_build(); break;
    case 'w': screenshot(); break;
    case 'W': screenshot_png(); break;
    case 'x': view_turn(VIEW_TURN_DEGREES, 0.0f, 0.0f, 1.0f); break;
    case 'z': view_turn(-VIEW_TURN_DEGREES, 0.0f, 0.0f, 1.0f); break;
    default: return;
    }
    glutPostRedisplay();
}

void special(int key, int, int)
{
    switch (key) {
    case GLUT_KEY_LEFT: view_turn(-VIEW_TURN_DEGREES, 0.0f, 1.0f, 0.0f); break;
    case GLUT_KEY_RIGHT: view_turn(VIEW_TURN_DEGREES, 0.0f, 1.0f, 0.0f); break;
    case GLUT_KEY_UP: view_turn(-VIEW_TURN_DEGREES, 1.0f, 0.0f, 0.0f); break;
    case GLUT_KEY_DOWN: view_turn(VIEW_TURN_DEGREES, 1.0f, 0.0f, 0.0f); break;
    case GLUT_KEY_HOME: view_reset(); break;
    default: return;
    }
    glutPostRedisplay();
}

void mouse(int button, int state, int x, int y)
{
    if (state != GLUT_DOWN) {
        if (button == drag_button) drag_button = -1;
        return;
    }
    if (button == WHEEL_UP || button == WHEEL_DOWN) {
        view_zoom(button == WHEEL_UP ? VIEW_ZOOM_IN : VIEW_ZOOM_OUT);
        glutPostRedisplay();
        return;
    }
    if (button != GLUT_LEFT_BUTTON && button != GLUT_MIDDLE_BUTTON) return;
    drag_button = button;
    drag_x = x;
    drag_y = y;
}

void motion(int x, int y)
{
    if (drag_button < 0) return;
    const int dx = x - drag_x, dy = y - drag_y;
    if (dx == 0 && dy == 0) return;
    drag_x = x;
    drag_y = y;
    if (drag_button == GLUT_LEFT_BUTTON) {
        // Right turns as x does, down as the down arrow does.
        if (dx) view_turn(DRAG_DEGREES_PER_PIXEL * (float)dx, 0.0f, 0.0f, 1.0f);
        if (dy) view_turn(DRAG_DEGREES_PER_PIXEL * (float)dy, 1.0f, 0.0f, 0.0f);
    } else if (window_width > 0 && window_height > 0) {
        // The view box is 2 wide and high; window rows count downwards.
        view_pan(2.0f * (float)dx / (float)window_width, -2.0f * (float)dy / (float)window_height);
    }
    glutPostRedisplay();
}

void idle(void)
{
    // Unregistered while play is off (or the timer steps), so the main loop
    // can wait for events instead of calling back without end.
    if (!play_idle || step_rate > 0.0) {
        glutIdleFunc(nullptr);
        return;
    }
    step_motion();
    glutPostRedisplay();
}

void step_motion(void)
{
    // While play is on, the step may already be prepared by the worker
    // threads (player/worker.h); with --one-thread it is made here.
    if (worker_step()) return;
    StepState state = step_state();
    step_records(&state, sktr, retr);
    shape_list(list_base + LIST_SHAPE, retr);
    skeleton_list(list_base + LIST_SKELETON, sktr);
    step_commit(&state);
}

StepState step_state(void)
{
    StepState state = {current_motion, pose_no, pose_pending, -1, {}, {}};
    history_transition(&state.from, &state.to);
    return state;
}

// Starts the transition to the state's pose on the skeleton given.
static void step_start_pose(StepState *state, SkelTransform *skeleton)
{
    state->from = state->to;
    state->to = PoseSource{state->motion, state->pose_no};
    motn_start_pose(state->motion, skeleton, state->pose_no);
}

void step_records(StepState *state, SkelTransform *skeleton, RealTransform *shape)
{
    state->reached = -1;
    if (state->pose_pending) {
        step_start_pose(state, skeleton);
        state->pose_pending = false;
    }
    if (motn_next(skeleton) == 1) {
        state->reached = state->pose_no;
        state->pose_no++;
        if (state->pose_no > state->motion->motn.PoseCount - 1) state->pose_no = 0;
        step_start_pose(state, skeleton);
    }
    skel_deform(skeleton, shape, sntr);
}

void step_commit(const StepState *state)
{
    if (verbose && state->reached >= 0)
        printf("motion %.*s pose %d\n", (int)sizeof state->motion->motn.Name, state->motion->motn.Name,
               state->reached);
    pose_no = state->pose_no;
    pose_pending = state->pose_pending;
    history_record(state->from, state->to);
}

void next_motion(void)
{
    current_motion = current_motion->next ? current_motion->next : motion_head->next;
    pose_no = 0;
}

void previous_motion(void)
{
    Motn *previous = nullptr, *last = nullptr;
    for (Motn *m = motion_head->next; m; m = m->next) {
        if (m->next == current_motion) previous = m;
        last = m;
    }
    current_motion = previous ? previous : last;
    pose_no = 0;
}

// Keys and the animation step.
#include "player/input.h"

#include <GL/glut.h>
#include <stdio.h>
#include <stdlib.h>

#include "player/options.h"
#include "player/scene.h"
#include "player/screenshot.h"
#include "player/shape.h"
#include "player/texture.h"
#include "player/worker.h"

static const unsigned char KEY_ESCAPE = 27;
static const float TURN_DEGREES = 10.0f;
// 1.1 and 0.9090909 (bits 0x3F8CCCCD and 0x3F68BA2E; the second is not the
// nearest float to 1 / 1.1, so a zoom in and out does not cancel exactly).
static const float ZOOM_IN = 1.1f;
static const float ZOOM_OUT = 0.9090909f;

// Turns and zooms accumulate in the projection matrix, applied to the model
// before everything else there, so they pivot about the shape's centre.
static void view_rotate(float degrees, float x, float y, float z)
{
    glMatrixMode(GL_PROJECTION);
    glRotatef(degrees, x, y, z);
    glMatrixMode(GL_MODELVIEW);
}

static void view_scale(float factor)
{
    glMatrixMode(GL_PROJECTION);
    glScalef(factor, factor, factor);
    glMatrixMode(GL_MODELVIEW);
}

void keyboard(unsigned char key, int, int)
{
    worker_key(key); // prepared steps that the key changes are thrown away
    switch (key) {
    case KEY_ESCAPE:
    case 'q':
        exit(0);
    case '0': view_scale(ZOOM_IN); break;
    case '9': view_scale(ZOOM_OUT); break;
    case 'a': toggle_alpha_test(); break;
    case 'b': toggle_filter(); break;
    case 'f': step_motion(); break;
    case 'h': show_help = !show_help; break;
    case 'm': show_shape = !show_shape; break;
    case 'n': next_motion(); break;
    case 'o': show_orts = !show_orts; break;
    case 'p':
        play_idle = !play_idle;
        if (play_idle) glutIdleFunc(idle);
        break;
    case 'r': break;
    case 's': show_skeleton = !show_skeleton; break;
    case 'v': print_build(); break;
    case 'w': screenshot(); break;
    case 'x': view_rotate(TURN_DEGREES, 0.0f, 0.0f, 1.0f); break;
    case 'z': view_rotate(-TURN_DEGREES, 0.0f, 0.0f, 1.0f); break;
    default: return;
    }
    glutPostRedisplay();
}

void special(int key, int, int)
{
    switch (key) {
    case GLUT_KEY_LEFT: view_rotate(-TURN_DEGREES, 0.0f, 1.0f, 0.0f); break;
    case GLUT_KEY_RIGHT: view_rotate(TURN_DEGREES, 0.0f, 1.0f, 0.0f); break;
    case GLUT_KEY_UP: view_rotate(-TURN_DEGREES, 1.0f, 0.0f, 0.0f); break;
    case GLUT_KEY_DOWN: view_rotate(TURN_DEGREES, 1.0f, 0.0f, 0.0f); break;
    default: return;
    }
    glutPostRedisplay();
}

void idle(void)
{
    // Unregistered while play is off, so the main loop can wait for events
    // instead of calling back without end.
    if (!play_idle) {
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
    return StepState{current_motion, pose_no, pose_pending, -1};
}

void step_records(StepState *state, SkelTransform *skeleton, RealTransform *shape)
{
    state->reached = -1;
    if (state->pose_pending) {
        motn_start_pose(state->motion, skeleton, state->pose_no);
        state->pose_pending = false;
    }
    if (motn_next(skeleton) == 1) {
        state->reached = state->pose_no;
        state->pose_no++;
        if (state->pose_no > state->motion->motn.PoseCount - 1) state->pose_no = 0;
        motn_start_pose(state->motion, skeleton, state->pose_no);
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
}

void next_motion(void)
{
    current_motion = current_motion->next ? current_motion->next : motion_head->next;
    pose_no = 0;
}

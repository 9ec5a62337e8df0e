// The animation step and the motion switches.
#include "scene/step.h"

#include <stdio.h>

#include "scene/history.h"
#include "scene/options.h"
#include "scene/scene.h"
#include "scene/draw.h"

// Advances the animation by one step on a copy of the pose cursor, which reaches the scene only at
// commit. The copy is taken first, then the instance is moved and the skeleton deformed, the lists
// are compiled, and the commit writes the cursor back. The motion switches edit the scene's cursor
// directly, so a state copied before a switch would undo it if committed afterwards.
void scene_step(Scene *scene)
{
    StepState state = step_state(scene);
    step_records(scene, &state, scene->instance);
    scene_compile(scene);
    step_commit(scene, &state);
}

StepState step_state(const Scene *scene)
{
    return StepState{scene->pose, -1};
}

// Starts the transition to the cursor's pose on the instance given.
static void step_start_pose(PoseCursor *pose, Pose *instance)
{
    // The old target must be saved before the next line overwrites it.
    pose->from = pose->to;
    pose->to = PoseSource{pose->motion, pose->pose_no};
    motn_start_pose(pose->motion, instance, pose->pose_no);
}

void step_records(const Scene *scene, StepState *state, Pose *instance)
{
    PoseCursor *pose = &state->pose;
    state->reached = -1;
    if (pose->pending) {
        step_start_pose(pose, instance);
        pose->pending = false;
    }
    if (motn_next(instance) == 1) {
        state->reached = pose->pose_no;
        pose->pose_no++;
        // With PoseCount 4, pose 3 is followed by 4, which exceeds 3 and wraps to 0.
        if (pose->pose_no > pose->motion->motn.PoseCount - 1) pose->pose_no = 0;
        step_start_pose(pose, instance);
    }
    skel_deform(scene->character->sktr, instance);
}

void step_commit(Scene *scene, const StepState *state)
{
    const Motn *motion = state->pose.motion;
    if (scene->options->verbose && state->reached >= 0)
        printf("motion %.*s pose %d\n", (int)sizeof motion->motn.Name, motion->motn.Name, state->reached);
    scene->pose = state->pose;
    history_record(scene);
}

void scene_next_motion(Scene *scene)
{
    Motn *current = scene->pose.motion;
    scene->pose.motion = current->next ? current->next : scene->character->motions->next;
    scene->pose.pose_no = 0;
}

void scene_previous_motion(Scene *scene)
{
    Motn *previous = nullptr, *last = nullptr;
    // Nothing precedes the first motion, so there previous stays null and the last entry is used.
    for (Motn *m = scene->character->motions->next; m; m = m->next) {
        if (m->next == scene->pose.motion) previous = m;
        last = m;
    }
    scene->pose.motion = previous ? previous : last;
    scene->pose.pose_no = 0;
}

// Drawing the scene: the lists it compiles once or after every step, their
// replay, and the status line's text.
#pragma once

#include <GL/gl.h>
#include <stddef.h>

struct Pose;
struct RealTransform;
struct Scene;

// Clears and replays the lists whose layers are on, into the back buffer
// (with DRAW_BUFFERS: draws the buffers, the overlays' lists after them).
void scene_draw(const Scene *scene);
// Blue axes of half the shape's largest extent from the model's origin.
void orts_list(GLuint list, const RealTransform *retr);
// Red limb segments and green end points of the instance's posed limbs,
// drawn over everything; empty without limbs.
void skeleton_list(GLuint list, const Pose *pose);
// The shape and skeleton lists from the scene's records as they are now
// (with DRAW_BUFFERS: the positions uploaded, no list).
void scene_compile(Scene *scene);
// Where the picture on screen is, numbered as the -v message numbers the
// poses it reaches: step s of the move on from pose k (0 when k was just
// reached), counted from pose 0; before pose 0 is first reached, step s of
// the move from the skeleton's stored pose.
struct PosePlace {
    bool before_first; // on the way from the stored pose to pose 0
    int pose;          // k, from 0 (0 when before_first)
    int step;          // s, from 0 to the slerp steps - 1
};

// The place of the step on screen, for the status line and the sheets'
// labels.
PosePlace scene_pose_place(const Scene *scene);
// The status line into text: description, motion, pose k of n (the pose
// last reached, from 0, as -v numbers it; "before pose 0" until it is),
// step s of the slerp steps made on from it, the playback rate.
void status_text(const Scene *scene, char *text, size_t size);

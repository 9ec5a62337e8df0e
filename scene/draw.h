// Drawing the scene: the lists it compiles once or after every step, their
// replay, and the status line's text.
#pragma once

#include <GL/gl.h>
#include <stddef.h>

struct RealTransform;
struct Scene;
struct SkelTransform;

// Clears and replays the lists whose layers are on, into the back buffer.
void scene_draw(const Scene *scene);
// Blue axes of half the shape's largest extent from the model's origin.
void orts_list(GLuint list, const RealTransform *retr);
// Red limb segments and green end points, drawn over everything; empty
// without a skeleton (sktr null).
void skeleton_list(GLuint list, const SkelTransform *sktr);
// The status line into text: description, motion, pose k of n, step s of
// the slerp steps, the playback rate.
void status_text(const Scene *scene, char *text, size_t size);

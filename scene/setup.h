// The scene's start-up: a fresh record, the character loaded and its motion
// chosen, the OpenGL state, textures and lists in the current context, the
// window's size; and the record freed again.
#pragma once

#include <stddef.h>

struct Character;
struct Options;
struct Scene;

// A fresh scene that will show the character of options (kept by pointer).
void scene_init(Scene *scene, const Options *options);
// Loads the character of the description; fatal on any failure, as the
// modules report it. Then scene_use.
void scene_load(Scene *scene);
// The scene over a character already loaded (taken over: scene_free frees
// it), with an instance of its own in the stored pose that plays with the
// slerp steps of -i.
void scene_use(Scene *scene, Character *character);
// Chooses the motion: "STAND_2" for "kep.bed", else -m's, the first motion
// for "root"; prints the -v and -n lines. Fatal when the name is not found
// (the names there are listed on stderr first), or when the motion file
// holds no motion at all. With kep.bed, a -m naming another motion than
// STAND_2 gives a notice on stderr. The step history starts here.
void scene_choose_motion(Scene *scene);
// OpenGL state, the projection fitted to the shape, the display lists, the
// textures and the axes, skeleton and shape lists, in the current context;
// first the heap's thresholds for lists compiled each step (scene/heap.h).
void scene_setup(Scene *scene);
// scene_setup without the shape and skeleton lists, for a caller that
// steps before it draws and compiles them (scene_compile) from the last step.
void scene_setup_gl(Scene *scene);
// The window's new size: the viewport and the projection for it.
void scene_resize(Scene *scene, int width, int height);
// Deletes the scene's lists and textures in the current context.
void scene_release_gl(Scene *scene);
// Frees the scene's memory, its instance and its character; the record is
// fresh again.
void scene_free(Scene *scene);

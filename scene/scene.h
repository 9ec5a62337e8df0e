// The scene: one character as the viewer shows it, as one record. Its
// records and pose, the layers shown, the textures and display lists, the
// window's size, the view, the step history and the playback schedule.
// Everything here draws with the current OpenGL context and nothing else,
// so a program with no window (the renderer) or with several contexts (one
// per thread) makes a scene of its own for each picture it draws.
//
// Display lists, from list_base:
//   LIST_SKELETON  skeleton_list  at start-up and after every step   layers.skeleton
//   LIST_SHAPE     shape_list     at start-up and after every step   layers.shape
//   LIST_ORTS      orts_list      once                               layers.orts
//   LIST_HELP      the program's help overlay (none without a window)  layers.help
//   LIST_STATUS    the program's status line                         layers.status
//   LIST_HELP_IMAGE  LIST_HELP's pixels as textured quads, drawn in its
//                  place while help_image is set
#pragma once

#include <GL/gl.h>
#include <stddef.h>
#include <stdint.h>

#include "lib/character.h"
#include "lib/pose.h"
#include "scene/history.h"
#include "scene/options.h"
#include "scene/playback.h"
#include "scene/view.h"

// Offsets of the display lists from list_base.
enum { LIST_SKELETON = 0, LIST_SHAPE = 1, LIST_ORTS = 2, LIST_HELP = 3, LIST_STATUS = 4, LIST_HELP_IMAGE = 5, LIST_COUNT = 6 };

// The size by which a texture's texel coordinates are divided.
struct TextureSize {
    uint32_t width;
    uint32_t height;
};

struct SceneLayers {
    bool shape = true;
    bool skeleton = false;
    bool orts = false;
    bool help = true;
    bool status = false; // the status line at the bottom (key i)
};

struct Scene {
    const Options *options = nullptr; // the description, -i, -s and -v
    Character *character = nullptr;
    // The character's records, named as the modules name them.
    Bed *bed = nullptr;
    RealTransform *retr = nullptr;
    SkelTransform *sktr = nullptr;
    SkinTransform *sntr = nullptr;
    Motn *motions = nullptr; // the motion list's empty head node
    // The step on screen: the motion, the pose it heads for, whether that
    // pose is still to be started, the transition under way.
    PoseCursor pose = {nullptr, 0, true, {nullptr, 0}, {nullptr, 0}};
    bool play = false; // playing: the schedule's timer (or the idle callback) steps
    SceneLayers layers;
    GLenum texture_filter = GL_NEAREST; // for every texture
    GLuint list_base = 0;               // first of the LIST_COUNT display lists
    int32_t texture_count = 0;
    GLuint *texture_names = nullptr;    // texture_count OpenGL textures, one per Texture
    TextureSize *texture_sizes = nullptr; // texture_count divisors of the texel coordinates
    int width = 640;  // the window's, until the first resize
    int height = 480;
    bool help_image = false; // LIST_HELP_IMAGE holds the help overlay
    SceneView view;
    History history;
    Schedule schedule;
};

// A fresh scene that will show the character of options (kept by pointer).
void scene_init(Scene *scene, const Options *options);
// Loads the character of the description with the slerp steps of -i;
// fatal on any failure, as the modules report it.
void scene_load(Scene *scene);
// The scene over a character already loaded (taken over: scene_free frees it).
void scene_use(Scene *scene, Character *character);
// Chooses the motion: "STAND_2" for "kep.bed", else -m's, the first motion
// for "root"; prints the -v and -n lines. Fatal when the name is not found
// (the names there are listed on stderr first), or when the motion file
// holds no motion at all. With kep.bed, a -m naming another motion than
// STAND_2 gives a notice on stderr. The step history starts here.
void scene_choose_motion(Scene *scene);
// OpenGL state, the projection fitted to the shape, the display lists, the
// textures and the axes, skeleton and shape lists, in the current context.
void scene_setup(Scene *scene);
// The window's new size: the viewport and the projection for it.
void scene_resize(Scene *scene, int width, int height);
// Clears and replays the lists whose layers are on, into the back buffer.
void scene_draw(const Scene *scene);
// Deletes the scene's lists and textures in the current context.
void scene_release_gl(Scene *scene);
// Frees the scene's memory and its character; the record is fresh again.
void scene_free(Scene *scene);

// Blue axes of half the shape's largest extent from the model's origin.
void orts_list(GLuint list, const RealTransform *retr);
// Red limb segments and green end points, drawn over everything.
void skeleton_list(GLuint list, const SkelTransform *sktr);
// The status line into text: description, motion, pose k of n, step s of
// the slerp steps, the playback rate.
void status_text(const Scene *scene, char *text, size_t size);

// The scene: one character as the viewer shows it, as one record: its
// records and pose, the layers shown, the textures and display lists, the
// window's size, the view, the step history and the playback schedule. The
// functions on it live in the modules beside this header (setup, draw, view,
// step, history, texture, shape, keys), which include it and which it
// includes none of.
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
#include "scene/playback.h"

struct BufferDraw;
struct Options;
struct ScenePicture;
struct StepRecord;

// What draws the scene's picture (scene/picture.h): display lists compiled
// after every step (the viewer's default), or buffers and shaders
// (scene/draw_buffers.h) with only the positions uploaded.
enum SceneBackEnd { DRAW_LISTS, DRAW_BUFFERS };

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

// The view (scene/view.h): the turns and zooms since start-up, the pan and
// the kept proportions.
struct SceneView {
    GLfloat turns[16] = {};       // T, column-major as OpenGL keeps it
    float start_scale = 1.0f;     // the scale T was fitted with
    bool keep_proportions = false; // k: off, the projection fills the window
    float pan_x = 0.0f, pan_y = 0.0f; // the figure's shift in the -1..1 view box
    // view_frame (scene/frame.h): the projection is framing x T, framing
    // the scale and then the shift of the view box's x and y.
    bool framed = false;
    float frame_scale[2] = {1.0f, 1.0f}, frame_shift[2] = {0.0f, 0.0f};
    // What view_apply and the set-up made of it: the projection and the
    // modelview (the shape's centre to the origin), which the lists load
    // into OpenGL's stack and the buffers give their shader.
    GLfloat projection[16] = {};
    GLfloat modelview[16] = {};
};

// The steps kept for going back (scene/history.h).
struct History {
    StepRecord *ring = nullptr; // HISTORY_DEPTH records, ring[n % depth] for n in first_kept..last_kept
    long first_kept = 0, last_kept = 0;
    Pose *start = nullptr; // the instance as the start-up left it
};

struct Scene {
    const Options *options = nullptr; // the description, -i, -s and -v
    Character *character = nullptr; // its records, as loaded
    Pose *instance = nullptr;       // the scene's own instance of it: the step on screen
    // The step on screen: the motion, the pose it heads for, whether that
    // pose is still to be started, the transition under way.
    PoseCursor pose = {nullptr, 0, true, {nullptr, 0}, {nullptr, 0}};
    bool play = false; // playing: the schedule's timer (or the idle callback) steps
    SceneLayers layers;
    GLenum texture_filter = GL_NEAREST; // for every texture
    SceneBackEnd back_end = DRAW_LISTS;
    bool alpha_test = false;            // key a: texels of alpha 0 left out
    ScenePicture *picture = nullptr;    // what the lists or buffers draw, from the set-up
    BufferDraw *buffers = nullptr;      // the buffers' objects, with DRAW_BUFFERS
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


// The viewer's scene: its state, the OpenGL set-up and projection, the
// display lists, and the reshape and display callbacks.
//
// Display lists, from list_base:
//   LIST_SKELETON  skeleton_list  at start-up and after every step   show_skeleton
//   LIST_SHAPE     shape_list     at start-up and after every step   show_shape
//   LIST_ORTS      orts_list      once                               show_orts
//   LIST_HELP      text_list      at every reshape                   show_help
//   LIST_STATUS    text_list      when its text or place changes     show_status
//   LIST_HELP_IMAGE  LIST_HELP's pixels as one textured quad, made at
//                  every reshape; display draws it in LIST_HELP's place
#pragma once

#include <GL/gl.h>
#include <stdint.h>

#include "lib/bed.h"
#include "lib/motn.h"
#include "lib/real.h"
#include "lib/skel.h"
#include "lib/skin.h"

// Offsets of the display lists from list_base.
enum { LIST_SKELETON = 0, LIST_SHAPE = 1, LIST_ORTS = 2, LIST_HELP = 3, LIST_STATUS = 4, LIST_HELP_IMAGE = 5, LIST_COUNT = 6 };

// The size by which a texture's texel coordinates are divided.
struct TextureSize {
    uint32_t width;
    uint32_t height;
};

extern int window_width;  // 640 until the first reshape
extern int window_height; // 480
extern bool show_shape;    // on
extern bool show_skeleton; // off
extern bool show_orts;     // off
extern bool show_help;     // on
extern bool show_status;   // off: the status line at the bottom (key i)
extern bool play_idle;     // off: the idle callback advances the motion when on
extern int pose_no;        // the pose of current_motion the interpolation heads for
extern bool pose_pending;  // pose_no is still to be started before the next step
extern GLenum texture_filter;       // GL_NEAREST or GL_LINEAR, for every texture
extern GLuint list_base;            // first of the LIST_COUNT display lists
extern GLuint *texture_names;       // TextureCount OpenGL textures, one per Texture
extern TextureSize *texture_sizes;  // TextureCount divisors of the texel coordinates
extern Bed *bed;
extern RealTransform *retr;
extern SkelTransform *sktr;
extern SkinTransform *sntr;
extern Motn *motion_head;      // the motion list's empty head node
extern Motn *current_motion;   // the motion being played

// OpenGL state, the projection fitted to retr's Centre and Scale, and the
// display lists.
void gl_init(RealTransform *retr);
// Blue axes of half the shape's largest extent from the model's origin.
void orts_list(GLuint list, RealTransform *retr);
// Red limb segments and green end points, drawn over everything.
void skeleton_list(GLuint list, SkelTransform *sktr);
// Shadowed text in the bitmap font; (x, y) is the first line's start in
// window pixels from the lower-left corner; lines are 18 pixels apart.
void text_list(GLuint list, int x, int y, const char *text);
// GLUT reshape: records the size, recompiles the help overlay (and its
// picture, drawing into the back buffer), sets the viewport.
void reshape(int width, int height);
// Clears and replays the lists whose flags are on, into the back buffer.
void scene_draw(void);
// GLUT display: scene_draw, then the buffer swap.
void display(void);
// The status line: description, motion, pose k of n, step s of the slerp
// steps, the playback rate; one static buffer.
const char *status_text(void);
// The status line's baseline: the window's bottom, or, while the help text
// reaches down there, the help's empty line 24, so the two never overlap.
int status_baseline(void);
// Recompiles the status list when its text, place or the window changed.
void status_update(void);

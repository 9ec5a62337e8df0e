// The viewer started in-process on the test character, and read-backs of
// what its display lists draw.
#pragma once

#include <GL/gl.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "lib/math3d.h"
#include "lib/real.h"
#include "player/viewer.h"

// Runs the start-up steps on the test character (other.bed: the first
// motion is WAVE), or on the description bed_file when one is given, in a
// fresh viewer (the one the callbacks act on); the window is opened once per
// process, and loading again gives fresh records.
// With draw_buffers the options say --draw buffers, set as the command
// line sets them: after viewer_init, before the load.
Viewer *viewer_restart(const std::string &bed_file = "", bool draw_buffers = false);
// Writes the demo character, or with stress_triangles the stress one
// (demo_build), once per process for each count, and gives its description.
void demo_bed(int stress_triangles, std::string *bed);
// The viewer of the last restart, its scene and its options.
Viewer *test_viewer(void);
Scene *test_scene(void);
Options *test_options(void);
// The scene's status line.
std::string test_status_text(void);

// The shape transform real_init builds over a hand-made Real (its face and
// map lists set by the caller), with the rounding of vertices as its stored
// ones (the caller draws it with vertices as the working ones). Both records
// live to the process's end.
RealTransform *shape_transform(Real *real, const std::vector<Vec3> &vertices);

// One vertex of a drawn primitive, in model coordinates.
struct DrawnVertex {
    Vec3 position;
    float colour[4];
    float texcoord[2];
};

struct DrawnPrimitive {
    GLenum kind; // GL_POINTS, GL_LINES or GL_POLYGON
    std::vector<DrawnVertex> vertices;
};

// The primitives that replaying list draws, through OpenGL feedback with a
// projection that keeps model coordinates within +-1000 unclipped.
std::vector<DrawnPrimitive> drawn_primitives(GLuint list);
// Draws the scene (viewer_draw) and reads back the viewport of the back
// buffer: RGBA rows, bottom row first.
std::vector<uint8_t> scene_pixels(void);

// The glBindTexture calls made since the last reset.
extern int bind_texture_calls;

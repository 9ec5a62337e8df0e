// The floor's form of the shape: its faces unrolled into triangles for
// glDrawArrays, per corner the vertex it takes its position from and its
// texture coordinate, in runs of one texture state (texture -1: untextured,
// black), and the line faces' end points. Built over the viewer's records
// once its textures are uploaded (the scene's texture_sizes).
#pragma once

#include <GL/gl.h>
#include <stdint.h>

#include <vector>

#include "bench/floor_file.h"
#include "lib/real.h"

struct Scene;

// A run as the floor file stores it.
typedef FloorFileRun FloorRun;

struct Floor {
    std::vector<int32_t> corner_vertex;
    std::vector<float> texcoords;
    std::vector<float> positions;
    std::vector<FloorRun> runs;
    std::vector<float> line_positions;
};

// The corners, texture coordinates and runs of retr's faces, a quad as the
// triangles (0, 1, 2) and (0, 2, 3); faces with a vertex outside the list
// are left out, as the shape list leaves them out.
void floor_build(Floor *f, const Scene *scene);
// The corners' and lines' positions of retr's faces from the working vertices.
void floor_fill(Floor *f, const RealTransform *retr, const Vec3 *vertices);

// The buffer floor: the same triangles from an indexed vertex buffer, each
// distinct corner (vertex and texture coordinate) once, the positions
// uploaded with one glBufferSubData a step and one glDrawElements per run.
struct FloorBuffers {
    std::vector<int32_t> vertex_of; // per buffer vertex: the working vertex
    std::vector<float> texcoords;
    std::vector<uint32_t> indices;
    std::vector<FloorRun> runs; // first and count in indices
    std::vector<float> staging;
    GLuint positions = 0, coords = 0, elements = 0;
};

// The buffers of f's triangles (floor_build first), made in the current
// context.
void floor_buffers_build(FloorBuffers *b, const Floor &f);
// One frame: the picture cleared, the lines of f (floor_fill first) from
// client arrays, the positions of vertices uploaded and every run drawn.
void floor_buffers_draw(FloorBuffers *b, const Floor &f, const Vec3 *vertices, const GLuint *textures);

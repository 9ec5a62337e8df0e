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

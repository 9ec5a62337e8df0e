// The file the start-up floor program draws from: what the viewer's first
// picture shows, made ready for client arrays by floor_dump. Native byte
// order, one machine.
//
//   FloorFileHeader
//   per texture: int32 width, int32 height, width x height RGBA texels
//   run_count FloorRun                  (texture -1: untextured, black)
//   corner_count x 3 floats             positions of the triangles' corners
//   corner_count x 2 floats             their texture coordinates
//   line_vertex_count x 3 floats        the line faces' end points
//   help_bytes                          the help overlay's text
#pragma once

#include <stdint.h>

static const char FLOOR_FILE_MAGIC[8] = {'T', 'L', 'V', 'F', 'L', 'O', 'O', 'R'};

struct FloorFileHeader {
    char magic[8];
    int32_t texture_count, run_count, corner_count, line_vertex_count, help_bytes;
    float projection[16], modelview[16];
};

struct FloorFileRun {
    int32_t texture, first, count;
};

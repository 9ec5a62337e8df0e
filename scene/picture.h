// What the scene's pictures draw, as data: built once at set-up from the
// character and its textures' sizes, and drawn by a back-end (the display
// lists of scene/shape.h and scene/draw.h, or the buffers of
// scene/draw_buffers.h). Only the positions change from step to step: the
// shape's working vertices and the skeleton's limb points, which the
// back-ends read where picture_vertices and the skeleton record give them.
//
// The shape, in the order it is drawn (which decides the pixels where
// depths tie): its line faces in white, then its triangles, then its quads,
// each in the order of the shape's lists; untextured faces black, textured
// ones with their texture, whose texel coordinates are already divided by
// the texture's size. Faces with a corner outside the vertex list are left
// out, a map naming no texture of the list leaves its face untextured.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/real.h"

struct Scene;
struct SkelTransform;
struct TextureSize;

// One corner of a face: the working vertex it stands on and, on a
// textured face, where it is in the texture.
struct PictureCorner {
    int32_t vertex;
    float u, v;
};

// Consecutive faces of one kind with one texture (-1: untextured).
struct PictureRun {
    int32_t texture;
    int32_t first, count; // faces of that kind
};

struct PictureShape {
    int32_t line_count = 0;      // lines[2 i], lines[2 i + 1]: the vertices of line i
    int32_t *lines = nullptr;
    int32_t tris_count = 0;      // triangles' corners: corners[3 i + c]
    int32_t quad_count = 0;      // quads' corners after them: corners[3 tris_count + 4 i + c]
    PictureCorner *corners = nullptr;
    int32_t *textures = nullptr; // per face, triangles then quads: texture index or -1
    uint8_t *quad_gap = nullptr; // per quad: 1 when the shape's next quad was left out
    int32_t tris_run_count = 0;  // the triangles' runs, then the quads'
    int32_t quad_run_count = 0;
    PictureRun *runs = nullptr;
    int32_t vertex_count = 0;    // the working vertices the corners name
};

// The whole picture: the shape, the axes' length, the skeleton's limbs.
struct ScenePicture {
    PictureShape shape;
    float orts_length = 0.0f; // blue axes from the model's origin
    int32_t limb_count = 0;   // red segments, green end points (none without a skeleton)
};

// The shape of retr with the texel divisors of sizes (one per texture of
// the shape; null when it has none). Fatal if memory runs out.
void picture_shape_build(PictureShape *shape, const RealTransform *retr, const TextureSize *sizes);
void picture_shape_free(PictureShape *shape);
// The scene's picture from its records and its textures' sizes
// (texture_init first).
void picture_build(ScenePicture *picture, const Scene *scene);
void picture_free(ScenePicture *picture);
// The working vertices the shape's corners name, as the step left them.
const Vec3 *picture_vertices(const Scene *scene);
// The corners of quad i of shape.
static inline const PictureCorner *picture_quad(const PictureShape *shape, int32_t i)
{
    return &shape->corners[(size_t)shape->tris_count * 3 + (size_t)i * 4];
}

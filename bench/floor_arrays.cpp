// The floor's arrays.
#include "bench/floor_arrays.h"

#include <stddef.h>

#include "scene/scene.h"

static void floor_corner(Floor *f, int32_t vertex, float u, float v)
{
    f->corner_vertex.push_back(vertex);
    f->texcoords.push_back(u);
    f->texcoords.push_back(v);
}

static void floor_face(Floor *f, const TextureSize *texture_sizes, const Real *real, const int16_t *index, int corners, const MapEntry *entry)
{
    for (int c = 0; c < corners; c++)
        if (index[c] < 0 || index[c] >= real->VertexCount) return;
    int texture = -1;
    const TexCoord *map = nullptr;
    if (entry->Kind != 0) {
        const int t = ((const TrisMap *)entry->Map)->Texture;
        if (t >= 0 && t < real->TextureCount) {
            texture = t;
            map = entry->Kind == 1 ? ((const TrisMap *)entry->Map)->Corner : ((const QuadMap *)entry->Map)->Corner;
        }
    }
    if (f->runs.empty() || f->runs.back().texture != texture)
        f->runs.push_back({texture, (GLint)f->corner_vertex.size(), 0});
    const float w = texture < 0 ? 1 : (float)texture_sizes[texture].width;
    const float h = texture < 0 ? 1 : (float)texture_sizes[texture].height;
    const int order[] = {0, 1, 2, 0, 2, 3};
    for (int j = 0; j < (corners == 4 ? 6 : 3); j++) {
        const int c = order[j];
        floor_corner(f, index[c], map ? map[c].u / w : 0, map ? map[c].v / h : 0);
    }
    f->runs.back().count += corners == 4 ? 6 : 3;
}

void floor_build(Floor *f, const Scene *scene)
{
    const RealTransform *retr = scene->character->retr;
    const TextureSize *sizes = scene->texture_sizes;
    *f = Floor();
    const Real *real = retr->real;
    for (int32_t i = 0; i < real->TrisFaceCount; i++) floor_face(f, sizes, real, real->TrisFaceList[i].Index, 3, &retr->MapList[i]);
    for (int32_t i = 0; i < real->QuadFaceCount; i++)
        floor_face(f, sizes, real, real->QuadFaceList[i].Index, 4, &retr->MapList[real->TrisFaceCount + i]);
    f->positions.resize(f->corner_vertex.size() * 3);
}

void floor_fill(Floor *f, const RealTransform *retr, const Vec3 *vertices)
{
    for (size_t i = 0; i < f->corner_vertex.size(); i++) {
        const Vec3 &p = vertices[f->corner_vertex[i]];
        f->positions[3 * i] = p.x;
        f->positions[3 * i + 1] = p.y;
        f->positions[3 * i + 2] = p.z;
    }
    const Real *real = retr->real;
    f->line_positions.clear();
    for (int32_t i = 0; i < real->LineFaceCount; i++)
        for (int c = 0; c < 2; c++) {
            const int16_t v = real->LineFaceList[i].Index[c];
            if (v < 0 || v >= real->VertexCount) continue;
            f->line_positions.insert(f->line_positions.end(), {vertices[v].x, vertices[v].y, vertices[v].z});
        }
}

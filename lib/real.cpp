// Shape transform: the face-to-map list, the working vertices and the bounds
// of a loaded shape.
#include "lib/real.h"

#include <stdint.h>
#include <stdlib.h>

#include "lib/diag.h"
#include "lib/palette.h"
#include "lib/strm.h"

// malloc that yields a distinct pointer for an empty list too, so that a
// null result always means failure.
static void *list_alloc(size_t bytes)
{
    return malloc(bytes ? bytes : 1);
}

RealTransform *real_init(const char *path)
{
    Real *real = eor_read(stream_init(path));

    RealTransform *retr = (RealTransform *)malloc(sizeof *retr);
    FATAL_IF(!retr, "malloc(%u) failed", (unsigned)sizeof *retr);
    retr->real = real;
    retr->Palette = palette_table;

    retr->FaceCount = real->QuadFaceCount + real->TrisFaceCount;
    const size_t map_bytes = (size_t)retr->FaceCount * sizeof(MapEntry);
    retr->MapList = (MapEntry *)list_alloc(map_bytes);
    FATAL_IF(!retr->MapList, "malloc(%u) failed", (unsigned)map_bytes);
    for (int32_t f = 0; f < retr->FaceCount; f++) retr->MapList[f] = {0, nullptr};

    // A map naming a face outside its own face list is a broken file: it
    // would put the texture on a face of the other kind, or outside MapList.
    for (int32_t i = 0; i < real->TrisMapCount; i++) {
        TrisMap *map = &real->TrisMapList[i];
        FATAL_IF(map->Face < 0 || map->Face > retr->real->TrisFaceCount - 1, "triangle map %d names face %d of %d",
                 i, map->Face, real->TrisFaceCount);
        retr->MapList[map->Face].Kind = 1;
        retr->MapList[map->Face].Map = map;
    }
    for (int32_t i = 0; i < real->QuadMapCount; i++) {
        QuadMap *map = &real->QuadMapList[i];
        FATAL_IF(map->Face < 0 || map->Face > retr->real->QuadFaceCount - 1, "quad map %d names face %d of %d", i,
                 map->Face, real->QuadFaceCount);
        retr->MapList[real->TrisFaceCount + map->Face].Kind = 2;
        retr->MapList[real->TrisFaceCount + map->Face].Map = map;
    }

    const size_t vertex_bytes = (size_t)real->VertexCount * sizeof(Vec3);
    retr->VertexList = (Vec3 *)list_alloc(vertex_bytes);
    FATAL_IF(!retr->VertexList, "malloc(%u) failed", (unsigned)vertex_bytes);

    real_bounds(retr);
    return retr;
}

// A shape without vertices is centred on the origin; one without extent
// (no vertex, or all at one point) gets Scale 1 instead of 1 / 0.
void real_bounds(RealTransform *retr)
{
    const Real *real = retr->real;
    retr->Centre = {0, 0, 0};
    retr->Scale = 1;
    if (real->VertexCount <= 0) return;

    // 64-bit sums and differences: the coordinates may span the whole 32-bit range.
    const Vertex *v = real->VertexList;
    int64_t min[3] = {v[0].x, v[0].y, v[0].z};
    int64_t max[3] = {v[0].x, v[0].y, v[0].z};
    for (int32_t i = 1; i < real->VertexCount; i++) {
        const int64_t p[3] = {v[i].x, v[i].y, v[i].z};
        for (int k = 0; k < 3; k++) {
            if (p[k] > max[k]) max[k] = p[k];
            if (p[k] < min[k]) min[k] = p[k];
        }
    }
    retr->Centre.x = (float)(0.5 * (double)(min[0] + max[0]));
    retr->Centre.y = (float)(0.5 * (double)(min[1] + max[1]));
    retr->Centre.z = (float)(0.5 * (double)(min[2] + max[2]));

    int64_t extent = max[0] - min[0];
    if (max[1] - min[1] > extent) extent = max[1] - min[1];
    if (max[2] - min[2] > extent) extent = max[2] - min[2];
    if (extent > 0) retr->Scale = (float)(1.0 / (double)extent);
}

void real_free(RealTransform *retr)
{
    if (!retr) return;
    free(retr->MapList);
    free(retr->VertexList);
    Real *real = retr->real;
    if (real) {
        free(real->LineFaceList);
        free(real->TrisMapList);
        free(real->TrisFaceList);
        free(real->QuadMapList);
        free(real->QuadFaceList);
        free(real->VertexList);
        if (real->TextureList)
            for (int32_t i = 0; i < real->TextureCount; i++) free(real->TextureList[i].bitmap);
        free(real->TextureList);
        free(real);
    }
    free(retr);
}

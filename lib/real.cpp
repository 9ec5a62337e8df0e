// Shape transform: the face-to-map list, the working vertices and the bounds
// of a loaded shape.
#include "lib/real.h"

#include <stdint.h>
#include <stdlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/diag.h"
#include "lib/mem.h"
#include "lib/palette.h"
#include "lib/strm.h"

#if defined(__SSE2__)
// The lane-wise minimum and maximum of signed 32-bit integers (SSE2 has them
// for 16-bit lanes only).
static inline __m128i min_epi32(__m128i a, __m128i b)
{
    const __m128i a_greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(a_greater, b), _mm_andnot_si128(a_greater, a));
}

static inline __m128i max_epi32(__m128i a, __m128i b)
{
    const __m128i a_greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(a_greater, a), _mm_andnot_si128(a_greater, b));
}
#endif

// malloc that yields a distinct pointer for an empty list too, so that a
// null result always means failure.
static void *list_alloc(size_t bytes)
{
    return mem_malloc(bytes ? bytes : 1);
}

// Fills the face_count entries from maps of kind, in one pass, if the maps
// name faces 0 to face_count - 1 in strictly rising order; false if not, the
// entries then being partly written. Both map records begin with the face.
static bool maps_merge(MapEntry *entries, int32_t face_count, void *maps, int32_t map_count, size_t map_size,
                       int32_t kind)
{
    uint8_t *map = (uint8_t *)maps;
    int32_t used = 0;
    for (int32_t f = 0; f < face_count; f++) {
        if (used < map_count && ((const TrisMap *)map)->Face == f) {
            entries[f] = {kind, map};
            map += map_size;
            used++;
        } else {
            entries[f] = {MAP_NONE, nullptr};
        }
    }
    return used == map_count;
}

RealTransform *real_init(const char *path)
{
    return real_init(eor_read(stream_init(path)));
}

RealTransform *real_init(Real *real)
{
    RealTransform *retr = (RealTransform *)mem_malloc(sizeof *retr);
    FATAL_IF(!retr, "malloc(%u) failed", (unsigned)sizeof *retr);
    retr->real = real;
    retr->Palette = palette_table;

    retr->FaceCount = real->QuadFaceCount + real->TrisFaceCount;
    const size_t map_bytes = (size_t)retr->FaceCount * sizeof(MapEntry);
    retr->MapList = (MapEntry *)list_alloc(map_bytes);
    FATAL_IF(!retr->MapList, "malloc(%u) failed", (unsigned)map_bytes);
    bool map_fill_done = false;
    // Usually the maps come in face order, at most one a face: then one pass
    // per face kind writes every entry once. Otherwise the general fill below
    // writes the list again from the start.
    MapEntry *quad_entries = retr->MapList + real->TrisFaceCount;
    if (maps_merge(retr->MapList, real->TrisFaceCount, real->TrisMapList, real->TrisMapCount, sizeof(TrisMap), MAP_TRIS) &&
        maps_merge(quad_entries, real->QuadFaceCount, real->QuadMapList, real->QuadMapCount, sizeof(QuadMap), MAP_QUAD))
        map_fill_done = true;
    for (int32_t f = 0; !map_fill_done && f < retr->FaceCount; f++) retr->MapList[f] = {MAP_NONE, nullptr};

    // A map naming a face outside its own face list is a broken file: it
    // would put the texture on a face of the other kind, or outside MapList.
    for (int32_t i = 0; !map_fill_done && i < real->TrisMapCount; i++) {
        TrisMap *map = &real->TrisMapList[i];
        FATAL_IF(map->Face < 0 || map->Face > retr->real->TrisFaceCount - 1, "triangle map %d names face %d of %d",
                 i, map->Face, real->TrisFaceCount);
        retr->MapList[map->Face].Kind = MAP_TRIS;
        retr->MapList[map->Face].Map = map;
    }
    for (int32_t i = 0; !map_fill_done && i < real->QuadMapCount; i++) {
        QuadMap *map = &real->QuadMapList[i];
        FATAL_IF(map->Face < 0 || map->Face > retr->real->QuadFaceCount - 1, "quad map %d names face %d of %d", i,
                 map->Face, real->QuadFaceCount);
        retr->MapList[real->TrisFaceCount + map->Face].Kind = MAP_QUAD;
        retr->MapList[real->TrisFaceCount + map->Face].Map = map;
    }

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
    int32_t low[3] = {v[0].x, v[0].y, v[0].z};
    int32_t high[3] = {v[0].x, v[0].y, v[0].z};
    int32_t i = 1;
#if defined(__SSE2__)
    // Four vertices are three registers of lanes x y z x | y z x y | z x y z;
    // each register keeps its own minima and maxima, folded into x, y, z at
    // the end.
    if (real->VertexCount >= 4) {
        const __m128i *in = (const __m128i *)v;
        __m128i min0 = _mm_loadu_si128(in), min1 = _mm_loadu_si128(in + 1), min2 = _mm_loadu_si128(in + 2);
        __m128i max0 = min0, max1 = min1, max2 = min2;
        for (i = 4; i + 4 <= real->VertexCount; i += 4) {
            in = (const __m128i *)&v[i];
            min0 = min_epi32(min0, _mm_loadu_si128(in));
            max0 = max_epi32(max0, _mm_loadu_si128(in));
            min1 = min_epi32(min1, _mm_loadu_si128(in + 1));
            max1 = max_epi32(max1, _mm_loadu_si128(in + 1));
            min2 = min_epi32(min2, _mm_loadu_si128(in + 2));
            max2 = max_epi32(max2, _mm_loadu_si128(in + 2));
        }
        int32_t lanes[2][12];
        _mm_storeu_si128((__m128i *)&lanes[0][0], min0);
        _mm_storeu_si128((__m128i *)&lanes[0][4], min1);
        _mm_storeu_si128((__m128i *)&lanes[0][8], min2);
        _mm_storeu_si128((__m128i *)&lanes[1][0], max0);
        _mm_storeu_si128((__m128i *)&lanes[1][4], max1);
        _mm_storeu_si128((__m128i *)&lanes[1][8], max2);
        for (int j = 0; j < 12; j++) {
            if (lanes[0][j] < low[j % 3]) low[j % 3] = lanes[0][j];
            if (lanes[1][j] > high[j % 3]) high[j % 3] = lanes[1][j];
        }
    }
#endif
    for (; i < real->VertexCount; i++) {
        const int32_t p[3] = {v[i].x, v[i].y, v[i].z};
        for (int k = 0; k < 3; k++) {
            if (p[k] > high[k]) high[k] = p[k];
            if (p[k] < low[k]) low[k] = p[k];
        }
    }
    const int64_t min[3] = {low[0], low[1], low[2]};
    const int64_t max[3] = {high[0], high[1], high[2]};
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
    mem_free(retr->MapList);
    eor_free(retr->real);
    mem_free(retr);
}

// Skin binding: the loaded skin and the vertex-to-limb list sorted by limb.
#include "lib/skin.h"

#include <stdlib.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/diag.h"
#include "lib/mem.h"
#include "lib/strm.h"

SkinTransform *skin_init(const char *path)
{
    return skin_init(skn_read(stream_init(path)));
}

SkinTransform *skin_init(Skin *skin)
{
    SkinTransform *sntr = (SkinTransform *)mem_malloc(sizeof *sntr);
    FATAL_IF(!sntr, "malloc(%u) failed", (unsigned)sizeof *sntr);
    sntr->skin = skin;
    sntr->VertLimbList = nullptr;
    return sntr;
}

// One past the last of the entries from v on that name the limb of entry v;
// eight entries at a time where SSE2 is there.
static int32_t run_end(const int16_t *limb_of, int32_t v, int32_t count)
{
    int32_t run = v + 1;
#if defined(__SSE2__)
    const __m128i limb = _mm_set1_epi16(limb_of[v]);
    for (; run + 8 <= count; run += 8) {
        const int same = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128((const __m128i *)(limb_of + run)), limb));
        if (same != 0xFFFF) return run + __builtin_ctz(~same) / 2;
    }
#endif
    while (run < count && limb_of[run] == limb_of[v]) run++;
    return run;
}

void skin_process(SkinTransform *sntr, RealTransform *retr)
{
    const int32_t V = retr->real->VertexCount;
    const int32_t S = sntr->skin->SkinCount;
    FATAL_IF(retr->real->VertexCount > sntr->skin->SkinCount, "%d %d", V, S);
    // Extra skin entries are harmless: they are not used.
    if (V != S) WARN("warning vertex count not equal to skin count %d, %d\n", V, S);

    const size_t bytes = ((size_t)V + 1) * sizeof(VertLimb);
    VertLimb *VertLimbList = (VertLimb *)mem_malloc(bytes);
    FATAL_IF(!VertLimbList, "malloc(%u) failed", (unsigned)bytes);
    mem_free(sntr->VertLimbList);
    sntr->VertLimbList = VertLimbList;

    // The closing entry is not sorted: no limb has the number -1 in the walk
    // over the limbs, so it stops the cursor.
    VertLimbList[V] = {-1, -1};
    // Sorted by limb with a counting sort over the 16-bit limb numbers, which
    // keeps the vertices of one limb ascending (as a stable sort would): two
    // passes over runs of one limb instead of n log n calls of
    // vert_limb_compare, which orders the list the same way.
    const int16_t *limb_of = sntr->skin->SkinList;
    int32_t low = 32767, high = -32768;
    int32_t v = 0;
#if defined(__SSE2__)
    if (V >= 8) {
        __m128i lows = _mm_loadu_si128((const __m128i *)limb_of), highs = lows;
        for (v = 8; v + 8 <= V; v += 8) {
            const __m128i eight = _mm_loadu_si128((const __m128i *)(limb_of + v));
            lows = _mm_min_epi16(lows, eight);
            highs = _mm_max_epi16(highs, eight);
        }
        int16_t lanes[2][8];
        _mm_storeu_si128((__m128i *)lanes[0], lows);
        _mm_storeu_si128((__m128i *)lanes[1], highs);
        for (int j = 0; j < 8; j++) {
            low = lanes[0][j] < low ? lanes[0][j] : low;
            high = lanes[1][j] > high ? lanes[1][j] : high;
        }
    }
#endif
    for (; v < V; v++) {
        low = limb_of[v] < low ? limb_of[v] : low;
        high = limb_of[v] > high ? limb_of[v] : high;
    }
    if (V == 0) return;
    // One slot per limb number in use; of the caller's own, so that loads on
    // several threads never share it.
    const size_t place_bytes = (size_t)(high - low + 1) * sizeof(int32_t);
    int32_t *place = (int32_t *)mem_calloc(1, place_bytes);
    FATAL_IF(!place, "malloc(%u) failed", (unsigned)place_bytes);
    for (int32_t v = 0, run = 0; v < V; v = run) {
        run = run_end(limb_of, v, V);
        place[limb_of[v] - low] += run - v;
    }
    int32_t start = 0;
    for (int32_t limb = low; limb <= high; limb++) {
        const int32_t count = place[limb - low];
        place[limb - low] = start;
        start += count;
    }
    for (int32_t v = 0, run = 0; v < V; v = run) {
        const int32_t limb = limb_of[v];
        VertLimb *to = &VertLimbList[place[limb - low]];
        run = run_end(limb_of, v, V);
        int32_t w = v;
#if defined(__SSE2__)
        const __m128i limbs = _mm_set1_epi32(limb);
        for (__m128i numbers = _mm_add_epi32(_mm_set1_epi32(v), _mm_set_epi32(3, 2, 1, 0)); w + 4 <= run;
             w += 4, to += 4, numbers = _mm_add_epi32(numbers, _mm_set1_epi32(4))) {
            _mm_storeu_si128((__m128i *)to, _mm_unpacklo_epi32(limbs, numbers));
            _mm_storeu_si128((__m128i *)(to + 2), _mm_unpackhi_epi32(limbs, numbers));
        }
#endif
        for (; w < run; w++) *to++ = {limb, w};
        place[limb - low] += run - v;
    }
    mem_free(place);
}

int vert_limb_compare(const void *a, const void *b)
{
    const int32_t la = ((const VertLimb *)a)->limb;
    const int32_t lb = ((const VertLimb *)b)->limb;
    return (la > lb) - (la < lb);
}

void skin_free(SkinTransform *sntr)
{
    if (!sntr) return;
    mem_free(sntr->VertLimbList);
    skn_free(sntr->skin);
    mem_free(sntr);
}

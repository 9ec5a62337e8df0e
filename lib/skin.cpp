// Skin binding: the loaded skin and the vertex-to-limb list sorted by limb.
#include "lib/skin.h"

#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "lib/strm.h"

SkinTransform *skin_init(const char *path)
{
    SkinTransform *sntr = (SkinTransform *)malloc(sizeof *sntr);
    FATAL_IF(!sntr, "malloc(%u) failed", (unsigned)sizeof *sntr);
    sntr->skin = skn_read(stream_init(path));
    sntr->VertLimbList = nullptr;
    return sntr;
}

void skin_process(SkinTransform *sntr, RealTransform *retr)
{
    const int32_t V = retr->real->VertexCount;
    const int32_t S = sntr->skin->SkinCount;
    FATAL_IF(retr->real->VertexCount > sntr->skin->SkinCount, "%d %d", V, S);
    // Extra skin entries are harmless: they are not used.
    if (V != S) WARN("warning vertex count not equal to skin count %d, %d\n", V, S);

    const size_t bytes = ((size_t)V + 1) * sizeof(VertLimb);
    VertLimb *VertLimbList = (VertLimb *)malloc(bytes);
    FATAL_IF(!VertLimbList, "malloc(%u) failed", (unsigned)bytes);
    free(sntr->VertLimbList);
    sntr->VertLimbList = VertLimbList;

    // The closing entry is not sorted: no limb has the number -1 in the walk
    // over the limbs, so it stops the cursor.
    VertLimbList[V] = {-1, -1};
    // Sorted by limb with a counting sort over the 16-bit limb numbers, which
    // keeps the vertices of one limb ascending (as a stable sort would): two
    // passes over runs of one limb instead of n log n calls of
    // vert_limb_compare, which orders the list the same way.
    static int32_t place[65536];
    const int16_t *limb_of = sntr->skin->SkinList;
    int32_t low = 32767, high = -32768;
    for (int32_t v = 0; v < V; v++) {
        low = limb_of[v] < low ? limb_of[v] : low;
        high = limb_of[v] > high ? limb_of[v] : high;
    }
    if (V == 0) return;
    memset(place, 0, (size_t)(high - low + 1) * sizeof place[0]);
    for (int32_t v = 0, run = 0; v < V; v = run) {
        for (run = v + 1; run < V && limb_of[run] == limb_of[v];) run++;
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
        for (run = v; run < V && limb_of[run] == limb; run++) *to++ = {limb, run};
        place[limb - low] += run - v;
    }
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
    free(sntr->VertLimbList);
    if (sntr->skin) free(sntr->skin->SkinList);
    free(sntr->skin);
    free(sntr);
}

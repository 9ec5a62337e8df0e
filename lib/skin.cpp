// Skin binding: the loaded skin and the vertex-to-limb list sorted by limb.
#include "lib/skin.h"

#include <stdlib.h>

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
    for (int32_t v = 0; v < V; v++) VertLimbList[v] = {sntr->skin->SkinList[v], v};
    qsort(VertLimbList, (size_t)V, sizeof(VertLimb), vert_limb_compare);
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

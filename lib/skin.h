// Skin binding (sntr): the loaded skin and the vertex-to-limb list, sorted
// by limb and closed by (-1, -1).
#pragma once

#include <stdint.h>

#include "iff/skn.h"
#include "lib/real.h"

struct VertLimb {
    int32_t limb;
    int32_t vertex;
};

struct SkinTransform {
    Skin *skin;
    VertLimb *VertLimbList; // VertexCount + 1 entries once skin_process has run
};

// Loads the SKIN file at path; fatal (module skin) if the record cannot be allocated.
SkinTransform *skin_init(const char *path);
// The same record over a skin already in memory, which it takes over.
SkinTransform *skin_init(Skin *skin);
// Builds VertLimbList for retr's shape; warns when the skin has more entries
// than the shape has vertices, fatal when it has fewer.
void skin_process(SkinTransform *sntr, RealTransform *retr);
int vert_limb_compare(const void *a, const void *b);
void skin_free(SkinTransform *sntr);

// Skin file (SKIN): the limb of every vertex, in vertex order.
//
// FORM SKIN
//   LINK   2 x n   i16 limb numbers; the one chunk, filling the form exactly
#pragma once

#include <stdint.h>

#include "iff/iff.h"

struct Skin {
    int32_t SkinCount;
    int16_t *SkinList; // the LINK chunk as stored
};

// Reads the SKIN form of iff_stream and closes the stream; fatal (iff_fail,
// module iff/skn) on a malformed file.
Skin *skn_read(IffStream *iff_stream);

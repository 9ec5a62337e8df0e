// Skin file (SKIN): the limb of every vertex, in vertex order.
// Its chunks and their layouts are listed once, with the reader, in iff/skn.cpp.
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
// Frees what skn_read returned and its list; a null skin is ignored.
void skn_free(Skin *skin);

// Motion file (MOTN): every motion of a character.
// Its chunks and their layouts are listed once, with the reader, in iff/mtn.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "iff/iff.h"

#pragma pack(push, 1)
// 83 bytes: Name NUL-terminated within 0..76; LimbCount at 77; PoseCount at 81.
struct MotnHeader {
    char Name[77];
    int16_t LimbCount;
    uint8_t Unused[2];
    int16_t PoseCount;
};
// 18 bytes per pose, kept as stored; nothing interprets them.
struct MotnDelta {
    uint8_t Bytes[18];
};
#pragma pack(pop)

// Motion records are read in place: every size and offset of the file's layout.
static_assert(sizeof(MotnHeader) == 83 && offsetof(MotnHeader, Name) == 0 && offsetof(MotnHeader, LimbCount) == 77 &&
                  offsetof(MotnHeader, PoseCount) == 81,
              "MotnHeader layout");
static_assert(sizeof(MotnDelta) == 18, "MotnDelta layout");

// A node of the motion list. The list's first node is an empty head node;
// the motions follow it in the reverse order of the file.
struct Motn {
    Motn *next;
    MotnHeader motn;
    MotnDelta *DeltaList; // PoseCount records
    // 3 x LimbCount x PoseCount angle bytes: plane k (X, Y, Z), then limb l,
    // then pose p at k x L x P + l x P + p.
    uint8_t *AngleList;
};

// Reads the MOTN form of iff_stream, closes the stream and returns the head
// node of a motion list of its own (every node allocated, released with
// motn_free); fatal (iff_fail, module iff/mtn) on a malformed file.
Motn *mtn_read(IffStream *iff_stream);

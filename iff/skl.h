// Skeleton file (SKEL): a flat list of limbs, parents before children.
// Its chunks and their layouts are listed once, with the reader, in iff/skl.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "iff/iff.h"

#pragma pack(push, 1)
// Angle bytes, n/256 of a full turn each; every angle is the first byte of a
// 2-byte slot whose second byte is never read.
struct LimbAngle {
    uint8_t X, XHigh, Y, YHigh, Z, ZHigh;
};
// 39 bytes: 9 unused; Parent at 9 (-1 for a root); SkelAngle at 11 (rest
// rotation); PoseAngle at 17 (pose rotation); Length at 23; Offset at 27.
struct Limb {
    uint8_t Unused[9];
    int16_t Parent;
    LimbAngle SkelAngle;
    LimbAngle PoseAngle;
    int32_t Length; // along the limb's own +Y axis, model units
    struct {
        int32_t x, y, z;
    } Offset; // of the joint from the parent's end, turned with the parent
};
#pragma pack(pop)

// Limbs are read in place: every size and offset of the file's layout.
static_assert(sizeof(LimbAngle) == 6 && offsetof(LimbAngle, X) == 0 && offsetof(LimbAngle, Y) == 2 &&
                  offsetof(LimbAngle, Z) == 4,
              "LimbAngle layout");
static_assert(sizeof(Limb) == 39 && offsetof(Limb, Parent) == 9 && offsetof(Limb, SkelAngle) == 11 &&
                  offsetof(Limb, PoseAngle) == 17 && offsetof(Limb, Length) == 23 && offsetof(Limb, Offset) == 27 &&
                  offsetof(Limb, Offset.x) == 27 && offsetof(Limb, Offset.y) == 31 && offsetof(Limb, Offset.z) == 35,
              "Limb layout");

struct Skeleton {
    int32_t LimbCount;
    Limb *LimbList;
};

// Reads the SKEL form of iff_stream and closes the stream; fatal (iff_fail,
// module iff/skl) on a malformed file, a second or missing LIMB chunk, or a
// Parent that is not -1 or an earlier limb.
Skeleton *skl_read(IffStream *iff_stream);
// Frees what skl_read returned and its limb list; a null skeleton is ignored.
void skl_free(Skeleton *skeleton);

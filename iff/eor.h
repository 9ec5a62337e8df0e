// Shape file (REAL): the mesh, its texture maps and its palette textures.
// The tree of chunks and their layouts are listed once, with the reader, in
// iff/eor.cpp. Records are little-endian and copied as stored.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "iff/iff.h"

#pragma pack(push, 1)
// 12 bytes: x, y, z at 0, 4, 8; integer model units.
struct Vertex {
    int32_t x, y, z;
};
// 6 bytes: 2 unused, then the vertex indices of the two ends at 2 and 4.
struct LineFace {
    int16_t Unused;
    int16_t Index[2]; // into VertexList
};
// 8 bytes: 2 unused, then the vertex indices of corners 1 to 3 at 2, 4, 6.
struct TrisFace {
    int16_t Unused;
    int16_t Index[3]; // into VertexList
};
// 10 bytes: 2 unused, then the vertex indices of corners 1 to 4 at 2 to 8.
struct QuadFace {
    int16_t Unused;
    int16_t Index[4]; // into VertexList
};
// u counts texels along a bitmap row, v counts rows from the first row.
struct TexCoord {
    int16_t u, v;
};
// 16 bytes: face index in TrisFaceList at 0, texture index at 2, corners' u, v from 4.
struct TrisMap {
    int16_t Face;
    int16_t Texture;
    TexCoord Corner[3];
};
// 20 bytes: face index in QuadFaceList at 0, texture index at 2, corners' u, v from 4.
struct QuadMap {
    int16_t Face;
    int16_t Texture;
    TexCoord Corner[4];
};
#pragma pack(pop)

// The records are read in place: every size and offset of the file's layout.
static_assert(sizeof(Vertex) == 12 && offsetof(Vertex, x) == 0 && offsetof(Vertex, y) == 4 && offsetof(Vertex, z) == 8,
              "Vertex layout");
static_assert(sizeof(LineFace) == 6 && offsetof(LineFace, Index) == 2, "LineFace layout");
static_assert(sizeof(TrisFace) == 8 && offsetof(TrisFace, Index) == 2, "TrisFace layout");
static_assert(sizeof(QuadFace) == 10 && offsetof(QuadFace, Index) == 2, "QuadFace layout");
static_assert(sizeof(TexCoord) == 4 && offsetof(TexCoord, u) == 0 && offsetof(TexCoord, v) == 2, "TexCoord layout");
static_assert(sizeof(TrisMap) == 16 && offsetof(TrisMap, Face) == 0 && offsetof(TrisMap, Texture) == 2 &&
                  offsetof(TrisMap, Corner) == 4,
              "TrisMap layout");
static_assert(sizeof(QuadMap) == 20 && offsetof(QuadMap, Face) == 0 && offsetof(QuadMap, Texture) == 2 &&
                  offsetof(QuadMap, Corner) == 4,
              "QuadMap layout");

struct Texture {
    char name[9];    // 8 characters and a NUL
    int32_t width;   // texels per row
    int32_t height;  // rows
    uint8_t *bitmap; // width x height palette indices, first row first
};

struct Real {
    char Name[9];
    int32_t LineFaceCount;
    int32_t TrisMapCount;
    int32_t TrisFaceCount;
    int32_t QuadMapCount;
    int32_t QuadFaceCount;
    int32_t VertexCount;
    int32_t TextureCount;
    LineFace *LineFaceList;
    TrisMap *TrisMapList;
    TrisFace *TrisFaceList;
    QuadMap *QuadMapList;
    QuadFace *QuadFaceList;
    Vertex *VertexList;
    Texture *TextureList; // TextureCount entries, every one filled
};

// Reads the REAL form of iff_stream and closes the stream; fatal (iff_fail,
// module iff/eor) on any malformed chunk.
Real *eor_read(IffStream *iff_stream);

// Frees what eor_read returned, its lists and bitmaps; a null real is ignored.
void eor_free(Real *real);

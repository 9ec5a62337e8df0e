// Shape transform (retr): the loaded shape with its face-to-map list, the
// working vertex list that the deformation rewrites, the palette, and the
// centre and scale from which the viewer fits its projection.
#pragma once

#include <stdint.h>

#include "iff/eor.h"
#include "lib/math3d.h"

struct MapEntry {
    int32_t Kind; // 0 no map, 1 triangle map, 2 quad map
    void *Map;    // the face's TrisMap or QuadMap inside the Real; unset for kind 0
};

struct RealTransform {
    Real *real;
    MapEntry *MapList;  // FaceCount entries: triangle faces, then quad faces
    int32_t FaceCount;  // TrisFaceCount + QuadFaceCount
    Vec3 *VertexList;   // VertexCount working vertices, filled by skel_process
    const uint8_t (*Palette)[3];
    Vec3 Centre;        // middle of the vertex bounds
    float Scale;        // 1 / the largest extent of the bounds
};

// Loads the REAL file at path and builds the transform; fatal (module real)
// on a failed allocation or a texture map naming a face outside its face
// list, the reader's reports otherwise.
RealTransform *real_init(const char *path);
// The same transform over a shape already in memory, which it takes over.
RealTransform *real_init(Real *real);
// Sets Centre and Scale from the integer vertices; a shape without extent
// gets Scale 1, one without vertices also Centre (0, 0, 0).
void real_bounds(RealTransform *retr);
void real_free(RealTransform *retr);

// Shape transform (retr): the loaded shape with its face-to-map list, the
// palette, and the centre and scale from which the viewer fits its
// projection. The working vertices, which a deformation rewrites, are an
// instance's (lib/pose.h).
#pragma once

#include <stdint.h>

#include "iff/eor.h"
#include "lib/math3d.h"

// What a face's MapEntry points at.
enum MapKind { MAP_NONE = 0, MAP_TRIS = 1, MAP_QUAD = 2 };

struct MapEntry {
    int32_t Kind; // a MapKind
    void *Map;    // the face's TrisMap or QuadMap inside the Real; unset for MAP_NONE
};

struct RealTransform {
    Real *real;
    MapEntry *MapList;  // FaceCount entries: triangle faces, then quad faces
    int32_t FaceCount;  // TrisFaceCount + QuadFaceCount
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

// The rules every user of a shape's faces follows, in one place.
// True when all corners of a face name a vertex of the list.
static inline bool real_face_inside(const int16_t *index, int corners, int32_t vertex_count)
{
    for (int c = 0; c < corners; c++)
        if (index[c] < 0 || index[c] >= vertex_count) return false;
    return true;
}
// The texture a face is drawn with: its map's texture index when the face
// has a map and the index names a texture of the list, else -1.
static inline int real_face_texture(const MapEntry *entry, int32_t texture_count)
{
    if (entry->Kind == MAP_NONE) return -1;
    // TrisMap and QuadMap both begin with the face and the texture index.
    int texture = ((const TrisMap *)entry->Map)->Texture;
    return texture >= 0 && texture < texture_count ? texture : -1;
}
// The texel coordinates of a mapped face's corners; null for MAP_NONE.
static inline const TexCoord *real_face_corners(const MapEntry *entry)
{
    if (entry->Kind == MAP_TRIS) return ((const TrisMap *)entry->Map)->Corner;
    if (entry->Kind == MAP_QUAD) return ((const QuadMap *)entry->Map)->Corner;
    return nullptr;
}

// The per-vertex loops of the skeleton transform: the binding check, the
// cylinder coordinates of the rest pose and the vertex rebuild of every
// deformation. Each has an SSE2 loop, four entries at a time, and the scalar
// loop that also does the entries left over; both give the same bits. With
// TALVO_SCALAR defined (the build option of that name) only the scalar loops
// are built, so that the sanitizer build tests them on every entry.
#pragma once

#include <stdint.h>

#include "lib/math3d.h"
#include "lib/real.h"
#include "lib/skel.h"
#include "lib/skin.h"

#if defined(__SSE2__) && !defined(TALVO_SCALAR)
#define TALVO_SKEL_SSE2 1
#endif

// A limb's posed frame as the vertex loop uses it: the start point S, the
// axis Y, and the three vectors from which a vertex's direction is made.
struct LimbFrame {
    Vec3 S, Y, A, B, D;
};

// Whether any of the count binding entries names a limb outside 0 to
// limb_count - 1 or a vertex outside 0 to count - 1, or comes after an entry
// of a later limb; one pass without branches.
bool skel_binding_broken(const VertLimb *binding, int32_t count, int32_t limb_count);
// The cylindrical coordinates of the vertices of binding entries k to end - 1
// about the limb with start S and axes X, Y, Z, stored at the same entries.
void skel_cylinder_coordinates(SkelTransform *sktr, const RealTransform *retr, const VertLimb *binding, int32_t k,
                               int32_t end, Vec3 S, Vec3 X, Vec3 Y, Vec3 Z);
// The posed frame of a limb with start S and axes X, Y.
LimbFrame skel_limb_frame(Vec3 S, Vec3 X, Vec3 Y);
// Rebuilds the vertices of per-vertex entries k to end - 1 in frame f.
void skel_rebuild_vertices(const SkelTransform *sktr, Vec3 *out, int32_t k, int32_t end, const LimbFrame &f);

// The rest pose and every deformation place a limb alike: its start at its
// parent's end, moved by its offset turned as the parent is (the parent's
// turn already in TempQuaternionList), its end its length along its axis Y.
// Stores both in the instance's LimbListS and LimbListE and returns the
// start. Limb i must have a parent, placed before it.
Vec3 skel_place_limb(Pose *pose, int32_t i, const Limb &limb, Vec3 Y);

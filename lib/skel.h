// Skeleton transform (sktr): the skeleton as read and what the binding makes
// of it once: each limb's rest rotation and the per-vertex cylindrical
// coordinates. Nothing here changes after skel_process; what a step changes
// is an instance's (lib/pose.h).
#pragma once

#include <stdint.h>

#include "iff/skl.h"
#include "lib/math3d.h"
#include "lib/pose.h"
#include "lib/real.h"
#include "lib/skin.h"

struct SkelTransform {
    Skeleton *skel;
    Quaternion *SkelQuaternionList; // per limb: rest rotation relative to the parent
    // The per-vertex lists hold one entry per entry of the skin binding, in
    // the binding's order (by limb), so that the deformation reads each of
    // them front to back; VertNoList names the vertex of each entry.
    float *SinList;                 // per vertex: sine of the angle about the limb's axis
    float *CosList;                 // per vertex: its cosine
    float *ULenList;                // per vertex: distance along the axis from the start point
    float *VLenList;                // per vertex: distance from the axis
    int32_t *VertNoList;            // per vertex: the vertex that entry rebuilds
    int32_t *LimbVertEndList;       // per limb: one past the limb's last per-vertex entry
};

// Loads the SKEL file at path and allocates the per-limb lists; fatal
// (module skel) on a failed allocation.
SkelTransform *skel_init(const char *path);
// The same record over a skeleton already in memory, which it takes over.
SkelTransform *skel_init(Skeleton *skel);
void skel_free(SkelTransform *sktr);
// Rotation qz qx qy from three angle bytes: about Y first, then X, then Z.
Quaternion skel_angle_quaternion(uint8_t x, uint8_t y, uint8_t z);
// BQuaternionList[i] = skel_angle_quaternion(PoseAngleList[i]).
void skel_pose_quaternions(Pose *pose);

// Rest pose and per-vertex cylindrical coordinates (in binding order, with
// VertNoList and LimbVertEndList); fatal if skin_process has not run, a list
// cannot be allocated, a limb's parent is not an earlier limb, or the binding
// names a limb or vertex that does not exist. The deformations rely on these
// checks.
void skel_process(SkelTransform *sktr, const RealTransform *retr, const SkinTransform *sntr);
// Poses the instance's skeleton with its PoseAngleList and rebuilds its vertices.
void skel_deform_from_angles(const SkelTransform *sktr, Pose *pose);
// Poses the instance's skeleton with its ItrpQuaternionList and rebuilds its vertices.
void skel_deform(const SkelTransform *sktr, Pose *pose);

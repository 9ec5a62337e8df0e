// Skeleton transform (sktr): the animated skeleton's per-limb points and
// rotations, the per-vertex cylindrical coordinates, and the slerp counters.
#pragma once

#include <stdint.h>

#include "iff/skl.h"
#include "lib/math3d.h"
#include "lib/real.h"
#include "lib/skin.h"

struct SkelTransform {
    Skeleton *skel;
    Vec3 *LimbListS;                // per limb: start point (joint)
    Vec3 *LimbListE;                // per limb: end point
    Quaternion *TempQuaternionList; // per limb: accumulated rotation, model space
    Quaternion *SkelQuaternionList; // per limb: rest rotation relative to the parent
    Quaternion *ItrpQuaternionList; // per limb: interpolated pose rotation
    Quaternion *AQuaternionList;    // per limb: pose being left
    Quaternion *BQuaternionList;    // per limb: pose being approached
    // The per-vertex lists hold one entry per entry of the skin binding, in
    // the binding's order (by limb), so that the deformation reads each of
    // them front to back; VertNoList names the vertex of each entry.
    float *SinList;                 // per vertex: sine of the angle about the limb's axis
    float *CosList;                 // per vertex: its cosine
    float *ULenList;                // per vertex: distance along the axis from the start point
    float *VLenList;                // per vertex: distance from the axis
    int32_t SlerpStep;
    int32_t SlerpStepCount;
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
// BQuaternionList[i] = skel_angle_quaternion(PoseAngle of limb i).
void skel_pose_quaternions(SkelTransform *sktr);

// Rest pose, per-vertex cylindrical coordinates (in binding order, with
// VertNoList and LimbVertEndList) and the undeformed working vertices; fatal
// if skin_process has not run, a list cannot be allocated, a limb's parent is
// not an earlier limb, or the binding names a limb or vertex that does not
// exist. The deformations rely on these checks.
void skel_process(SkelTransform *sktr, RealTransform *retr, SkinTransform *sntr);
// Poses the skeleton with each limb's PoseAngle and rebuilds the vertices.
void skel_deform_from_angles(SkelTransform *sktr, RealTransform *retr, SkinTransform *sntr);
// Poses the skeleton with ItrpQuaternionList and rebuilds the vertices.
void skel_deform(SkelTransform *sktr, RealTransform *retr, SkinTransform *sntr);

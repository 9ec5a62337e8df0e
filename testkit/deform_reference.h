// Reference forms of the skeleton processing and the deformation, for the
// tests and the benchmarks.
//
// DeformReference is written from the formulas alone and shares nothing with
// the optimised code but the math helpers: it sorts its own copy of the
// binding with qsort and vert_limb_compare, walks it with one cursor closed
// by (-1, -1), keeps its per-vertex lists indexed by vertex number, poses its
// own limb frames and ends, and rebuilds every vertex with a matrix from
// mat3_from_axis_cos_sin. A fault in the optimised frame walk, the
// cylinder-coordinate passes or the vertex loops shows as a difference.
//
// deform_reference only rebuilds the vertices the plain way from the lists and
// frames that the last deformation left in the transform: the benchmarks time
// it as the baseline of the vertex loop.
#pragma once

#include <math.h>
#include <stdlib.h>

#include <vector>

#include "iff/eor.h"
#include "iff/skl.h"
#include "iff/skn.h"
#include "lib/math3d.h"
#include "lib/skel.h"
#include "lib/skin.h"

struct DeformReference {
    const Skeleton *skel;
    std::vector<VertLimb> binding;     // VertexCount entries sorted by limb, then (-1, -1)
    std::vector<Quaternion> rest;      // R_i per limb
    std::vector<Quaternion> total;     // T_i per limb, of the last walk
    std::vector<Vec3> start, end;      // S_i, E_i per limb, of the last walk
    std::vector<float> u, v, cos, sin; // per vertex number
    std::vector<Vec3> vertices;        // per vertex number, of the last walk
};

// One limb's frame in a walk: T_i from its parent's T_p and the rotation
// local (R_i for the rest pose, R_i Q_i for a pose), its axes and points.
static inline void deform_reference_frame(DeformReference *r, int32_t i, const Quaternion &local, Vec3 *X, Vec3 *Y,
                                          Vec3 *Z)
{
    const Limb &limb = r->skel->LimbList[i];
    const int p = limb.Parent;
    if (p < 0) r->total[i] = local;
    else quat_mul(&r->total[i], &r->total[p], &local);
    quat_rotate(Y, &r->total[i], 0, 1, 0);
    quat_rotate(X, &r->total[i], 1, 0, 0);
    quat_rotate(Z, &r->total[i], 0, 0, 1);
    Vec3 S = {0, 0, 0};
    if (p >= 0) {
        S = r->end[p];
        if (limb.Offset.x || limb.Offset.y || limb.Offset.z) {
            Vec3 o;
            quat_rotate(&o, &r->total[p], (float)limb.Offset.x, (float)limb.Offset.y, (float)limb.Offset.z);
            S = {S.x + o.x, S.y + o.y, S.z + o.z};
        }
    }
    r->start[i] = S;
    const float L = p < 0 ? 0 : (float)limb.Length;
    r->end[i] = {S.x + L * Y->x, S.y + L * Y->y, S.z + L * Y->z};
}

// The binding, the rest pose and the cylinder coordinates of every vertex.
// A vertex on its limb's axis gets the angle 0 (cosine 1, sine 0), as the
// viewer stores it: any finite angle rebuilds it on the axis.
static inline void deform_reference_process(DeformReference *r, const Real *real, const Skin *skin,
                                            const Skeleton *skel)
{
    const int32_t n = real->VertexCount, limbs = skel->LimbCount;
    r->skel = skel;
    r->binding.resize((size_t)n + 1);
    for (int32_t k = 0; k < n; k++) r->binding[k] = {skin->SkinList[k], k};
    r->binding[n] = {-1, -1};
    qsort(r->binding.data(), (size_t)n, sizeof(VertLimb), vert_limb_compare);
    r->rest.assign(limbs, {0, 0, 0, 1});
    r->total.assign(limbs, {0, 0, 0, 1});
    r->start.assign(limbs, {0, 0, 0});
    r->end.assign(limbs, {0, 0, 0});
    r->u.assign(n, NAN);
    r->v.assign(n, NAN);
    r->cos.assign(n, NAN);
    r->sin.assign(n, NAN);
    r->vertices.assign(n, {NAN, NAN, NAN});
    size_t k = 0;
    for (int32_t i = 0; i < limbs; i++) {
        const Limb &limb = skel->LimbList[i];
        if (limb.Parent >= 0) r->rest[i] = skel_angle_quaternion(limb.SkelAngle.X, limb.SkelAngle.Y, limb.SkelAngle.Z);
        Vec3 X, Y, Z;
        deform_reference_frame(r, i, r->rest[i], &X, &Y, &Z);
        const Vec3 S = r->start[i];
        for (; r->binding[k].limb == i; k++) {
            const int32_t vn = r->binding[k].vertex;
            const Vec3 P = {(float)real->VertexList[vn].x, (float)real->VertexList[vn].y,
                            (float)real->VertexList[vn].z};
            const float U = (P.x - S.x) * Y.x + (P.y - S.y) * Y.y + (P.z - S.z) * Y.z;
            const Vec3 F = {S.x + U * Y.x, S.y + U * Y.y, S.z + U * Y.z};
            const Vec3 d = {F.x - P.x, F.y - P.y, F.z - P.z};
            const float V = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
            r->u[vn] = U;
            r->v[vn] = V;
            r->cos[vn] = V > 0 ? -(d.x / V * X.x + d.y / V * X.y + d.z / V * X.z) : 1;
            r->sin[vn] = V > 0 ? d.x / V * Z.x + d.y / V * Z.y + d.z / V * Z.z : 0;
            r->vertices[vn] = P;
        }
    }
}

// A pose: the rotation of limb i is pose[i], or from its PoseAngle bytes when
// pose is null.
static inline void deform_reference_pose(DeformReference *r, const Quaternion *pose)
{
    size_t k = 0;
    for (int32_t i = 0; i < r->skel->LimbCount; i++) {
        const Limb &limb = r->skel->LimbList[i];
        const Quaternion Q = pose ? pose[i] : skel_angle_quaternion(limb.PoseAngle.X, limb.PoseAngle.Y, limb.PoseAngle.Z);
        Quaternion local;
        quat_mul(&local, &r->rest[i], &Q);
        Vec3 X, Y, Z;
        deform_reference_frame(r, i, local, &X, &Y, &Z);
        const Vec3 S = r->start[i];
        for (; r->binding[k].limb == i; k++) {
            const int32_t vn = r->binding[k].vertex;
            Matrix3 M;
            Vec3 w;
            mat3_from_axis_cos_sin(&M, r->cos[vn], r->sin[vn], Y.x, Y.y, Y.z);
            vec3_mul_mat3(&w, &M, X.x, X.y, X.z);
            const float U = r->u[vn], V = r->v[vn];
            r->vertices[vn] = {S.x + U * Y.x + V * w.x, S.y + U * Y.y + V * w.y, S.z + U * Y.z + V * w.z};
        }
    }
}

// Rebuilds every vertex into out from the limb frames that the last
// deformation left in the instance's TempQuaternionList and LimbListS.
static inline void deform_reference(const SkelTransform *sktr, const Pose *pose, Vec3 *out)
{
    int32_t k = 0;
    for (int32_t i = 0; i < sktr->skel->LimbCount; i++) {
        const Quaternion &T = pose->TempQuaternionList[i];
        const Vec3 S = pose->LimbListS[i];
        Vec3 X, Y;
        quat_rotate(&Y, &T, 0, 1, 0);
        quat_rotate(&X, &T, 1, 0, 0);
        for (; k < sktr->LimbVertEndList[i]; k++) {
            Matrix3 M;
            Vec3 w;
            mat3_from_axis_cos_sin(&M, sktr->CosList[k], sktr->SinList[k], Y.x, Y.y, Y.z);
            vec3_mul_mat3(&w, &M, X.x, X.y, X.z);
            const float U = sktr->ULenList[k], V = sktr->VLenList[k];
            out[sktr->VertNoList[k]] = {S.x + U * Y.x + V * w.x, S.y + U * Y.y + V * w.y, S.z + U * Y.z + V * w.z};
        }
    }
}

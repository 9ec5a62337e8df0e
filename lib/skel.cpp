// Skeleton transform: the per-limb lists, the angle-byte rotations, the rest
// pose with the per-vertex cylindrical coordinates, and the deformation.
#include "lib/skel.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "lib/strm.h"

// One angle byte is 1/256 of a full turn.
static constexpr float DEGREES_PER_ANGLE_BYTE = 1.40625f;

static void *list_alloc(size_t bytes);
static void skel_deform_with(SkelTransform *sktr, RealTransform *retr, SkinTransform *sntr,
                             const Quaternion *pose_list);

SkelTransform *skel_init(const char *path)
{
    Skeleton *skel = skl_read(stream_init(path));

    SkelTransform *sktr = (SkelTransform *)calloc(1, sizeof *sktr);
    FATAL_IF(!sktr, "malloc(%u) failed", (unsigned)sizeof *sktr);
    sktr->skel = skel;

    const size_t points = (size_t)skel->LimbCount * sizeof(Vec3);
    const size_t rotations = (size_t)skel->LimbCount * sizeof(Quaternion);
    sktr->LimbListS = (Vec3 *)list_alloc(points);
    sktr->LimbListE = (Vec3 *)list_alloc(points);
    sktr->AQuaternionList = (Quaternion *)list_alloc(rotations);
    sktr->BQuaternionList = (Quaternion *)list_alloc(rotations);
    sktr->TempQuaternionList = (Quaternion *)list_alloc(rotations);
    sktr->SkelQuaternionList = (Quaternion *)list_alloc(rotations);
    sktr->ItrpQuaternionList = (Quaternion *)list_alloc(rotations);
    FATAL_IF(!sktr->LimbListS, "malloc(%u) failed", (unsigned)points);
    FATAL_IF(!sktr->LimbListE, "malloc(%u) failed", (unsigned)points);
    FATAL_IF(!sktr->TempQuaternionList, "malloc(%u) failed", (unsigned)rotations);
    FATAL_IF(!sktr->SkelQuaternionList, "malloc(%u) failed", (unsigned)rotations);
    FATAL_IF(!sktr->ItrpQuaternionList, "malloc(%u) failed", (unsigned)rotations);
    FATAL_IF(!sktr->AQuaternionList, "malloc(%u) failed", (unsigned)rotations);
    FATAL_IF(!sktr->BQuaternionList, "malloc(%u) failed", (unsigned)rotations);

    // All zero, not the identity: the first transition after start-up runs
    // from zero quaternions, which slerp turns into scaled first-pose rotations.
    memset(sktr->AQuaternionList, 0, rotations);
    memset(sktr->BQuaternionList, 0, rotations);
    sktr->SlerpStep = 0;
    sktr->SlerpStepCount = 0;
    return sktr;
}

void skel_free(SkelTransform *sktr)
{
    if (!sktr) return;
    free(sktr->LimbListS);
    free(sktr->LimbListE);
    free(sktr->TempQuaternionList);
    free(sktr->SkelQuaternionList);
    free(sktr->ItrpQuaternionList);
    free(sktr->AQuaternionList);
    free(sktr->BQuaternionList);
    free(sktr->SinList);
    free(sktr->CosList);
    free(sktr->ULenList);
    free(sktr->VLenList);
    if (sktr->skel) free(sktr->skel->LimbList);
    free(sktr->skel);
    free(sktr);
}

Quaternion skel_angle_quaternion(uint8_t x, uint8_t y, uint8_t z)
{
    Quaternion qx, qy, qz, t, q;
    quat_from_axis_angle(&qx, x * DEGREES_PER_ANGLE_BYTE, 1, 0, 0);
    quat_from_axis_angle(&qy, y * DEGREES_PER_ANGLE_BYTE, 0, 1, 0);
    quat_from_axis_angle(&qz, z * DEGREES_PER_ANGLE_BYTE, 0, 0, 1);
    // qz qx qy: a vector turns about Y first, then X, then Z.
    quat_mul(&t, &qx, &qy);
    quat_mul(&q, &qz, &t);
    return q;
}

void skel_pose_quaternions(SkelTransform *sktr)
{
    const Limb *limbs = sktr->skel->LimbList;
    for (int32_t i = 0; i < sktr->skel->LimbCount; i++) {
        const LimbAngle &a = limbs[i].PoseAngle;
        sktr->BQuaternionList[i] = skel_angle_quaternion(a.X, a.Y, a.Z);
    }
}

void skel_process(SkelTransform *sktr, RealTransform *retr, SkinTransform *sntr)
{
    FATAL_IF(!sntr->VertLimbList, "skin_process probably wasnt called");

    const int32_t VertexCount = retr->real->VertexCount;
    const size_t bytes = (size_t)VertexCount * sizeof(float);
    free(sktr->SinList);
    free(sktr->CosList);
    free(sktr->ULenList);
    free(sktr->VLenList);
    sktr->SinList = (float *)list_alloc(bytes);
    sktr->CosList = (float *)list_alloc(bytes);
    sktr->ULenList = (float *)list_alloc(bytes);
    sktr->VLenList = (float *)list_alloc(bytes);
    FATAL_IF(!sktr->SinList, "malloc(%u) failed", (unsigned)bytes);
    FATAL_IF(!sktr->CosList, "malloc(%u) failed", (unsigned)bytes);
    FATAL_IF(!sktr->ULenList, "malloc(%u) failed", (unsigned)bytes);
    FATAL_IF(!sktr->VLenList, "malloc(%u) failed", (unsigned)bytes);

    const int32_t LimbCount = sktr->skel->LimbCount;
    const Limb *limbs = sktr->skel->LimbList;
    // The walks take a parent's values from this pass, so a parent must come
    // first; the file reader ensures it, this guards a skeleton built in memory.
    for (int32_t LimbNo = 0; LimbNo < LimbCount; LimbNo++) {
        const int Parent = limbs[LimbNo].Parent;
        FATAL_IF(Parent < -1 || Parent > LimbNo - 1, "limb %d has parent %d", LimbNo, Parent);
    }
    // The single cursor of the walks visits exactly the vertices of limbs
    // 0 to LimbCount - 1; any other limb number would leave its vertices
    // unwritten, so such a binding is refused here, once.
    const VertLimb *binding = sntr->VertLimbList;
    for (int32_t k = 0; k < VertexCount; k++) {
        const int32_t LimbNo = binding[k].limb;
        FATAL_IF(LimbNo < 0 || LimbNo > sktr->skel->LimbCount - 1, "vertex %d is bound to limb %d of %d",
                 binding[k].vertex, LimbNo, LimbCount);
    }

    const Vertex *stored = retr->real->VertexList;
    int32_t k = 0;
    for (int32_t i = 0; i < LimbCount; i++) {
        const Limb &limb = limbs[i];
        Vec3 X = {1, 0, 0}, Y = {0, 1, 0}, Z = {0, 0, 1};
        Vec3 S = {0, 0, 0};
        if (limb.Parent < 0) {
            sktr->SkelQuaternionList[i] = {0, 0, 0, 1};
            sktr->TempQuaternionList[i] = {0, 0, 0, 1};
            sktr->LimbListS[i] = S;
            sktr->LimbListE[i] = S;
        } else {
            const int p = limb.Parent;
            const Quaternion R = skel_angle_quaternion(limb.SkelAngle.X, limb.SkelAngle.Y, limb.SkelAngle.Z);
            sktr->SkelQuaternionList[i] = R;
            Quaternion T;
            quat_mul(&T, &sktr->TempQuaternionList[p], &R);
            sktr->TempQuaternionList[i] = T;
            quat_rotate(&Y, &T, 0, 1, 0);
            quat_rotate(&X, &T, 1, 0, 0);
            quat_rotate(&Z, &T, 0, 0, 1);
            S = sktr->LimbListE[p];
            if (limb.Offset.x || limb.Offset.y || limb.Offset.z) {
                Vec3 o;
                quat_rotate(&o, &sktr->TempQuaternionList[p], (float)limb.Offset.x, (float)limb.Offset.y,
                            (float)limb.Offset.z);
                S = {S.x + o.x, S.y + o.y, S.z + o.z};
            }
            const float length = (float)limb.Length;
            sktr->LimbListS[i] = S;
            sktr->LimbListE[i] = {S.x + length * Y.x, S.y + length * Y.y, S.z + length * Y.z};
        }

        for (; binding[k].limb == i; k++) {
            const int32_t VertexNo = binding[k].vertex;
            FATAL_IF(VertexNo < 0 || VertexNo > retr->real->VertexCount - 1, "vertex overflow %d > %d", VertexNo,
                     VertexCount);
            const Vec3 P = {(float)stored[VertexNo].x, (float)stored[VertexNo].y, (float)stored[VertexNo].z};
            const Vec3 d = {P.x - S.x, P.y - S.y, P.z - S.z};
            const float U = d.x * Y.x + d.y * Y.y + d.z * Y.z;
            // From the vertex to its foot point F = S + U Y on the axis.
            const Vec3 n = {S.x + U * Y.x - P.x, S.y + U * Y.y - P.y, S.z + U * Y.z - P.z};
            const float V = sqrtf(n.x * n.x + n.y * n.y + n.z * n.z);
            if (V > 0) {
                sktr->CosList[VertexNo] = -(n.x * X.x + n.y * X.y + n.z * X.z) / V;
                sktr->SinList[VertexNo] = (n.x * Z.x + n.y * Z.y + n.z * Z.z) / V;
            } else {
                // On the axis the angle is arbitrary; any finite one rebuilds
                // the vertex at its foot point.
                sktr->CosList[VertexNo] = 1;
                sktr->SinList[VertexNo] = 0;
            }
            sktr->ULenList[VertexNo] = U;
            sktr->VLenList[VertexNo] = V;
            retr->VertexList[VertexNo] = P;
        }
    }
}

void skel_deform_from_angles(SkelTransform *sktr, RealTransform *retr, SkinTransform *sntr)
{
    skel_deform_with(sktr, retr, sntr, nullptr);
}

void skel_deform(SkelTransform *sktr, RealTransform *retr, SkinTransform *sntr)
{
    skel_deform_with(sktr, retr, sntr, sktr->ItrpQuaternionList);
}

// malloc that yields a distinct pointer for an empty list too, so that a
// null result always means failure.
static void *list_alloc(size_t bytes)
{
    return malloc(bytes ? bytes : 1);
}

// Forward kinematics over the limbs in list order, then every vertex rebuilt
// from its cylindrical coordinates in its limb's posed frame. The pose
// rotations come from pose_list, or from the limbs' PoseAngle when it is null.
// Relies on skel_process having checked the parents and the binding.
static void skel_deform_with(SkelTransform *sktr, RealTransform *retr, SkinTransform *sntr,
                             const Quaternion *pose_list)
{
    const int32_t LimbCount = sktr->skel->LimbCount;
    const Limb *limbs = sktr->skel->LimbList;
    const VertLimb *binding = sntr->VertLimbList;
    const float *cos_list = sktr->CosList;
    const float *sin_list = sktr->SinList;
    const float *u_list = sktr->ULenList;
    const float *v_list = sktr->VLenList;
    Vec3 *out = retr->VertexList;

    int32_t k = 0;
    for (int32_t i = 0; i < LimbCount; i++) {
        const Limb &limb = limbs[i];
        Quaternion Q;
        if (pose_list)
            Q = pose_list[i];
        else
            Q = skel_angle_quaternion(limb.PoseAngle.X, limb.PoseAngle.Y, limb.PoseAngle.Z);

        Quaternion T;
        quat_mul(&T, &sktr->SkelQuaternionList[i], &Q);
        if (limb.Parent >= 0) quat_mul(&T, &sktr->TempQuaternionList[limb.Parent], &T);
        sktr->TempQuaternionList[i] = T;

        Vec3 X, Y;
        quat_rotate(&Y, &T, 0, 1, 0);
        quat_rotate(&X, &T, 1, 0, 0);

        Vec3 S = {0, 0, 0};
        if (limb.Parent < 0) {
            sktr->LimbListS[i] = S;
            sktr->LimbListE[i] = S;
        } else {
            const int p = limb.Parent;
            S = sktr->LimbListE[p];
            if (limb.Offset.x || limb.Offset.y || limb.Offset.z) {
                Vec3 o;
                quat_rotate(&o, &sktr->TempQuaternionList[p], (float)limb.Offset.x, (float)limb.Offset.y,
                            (float)limb.Offset.z);
                S = {S.x + o.x, S.y + o.y, S.z + o.z};
            }
            const float length = (float)limb.Length;
            sktr->LimbListS[i] = S;
            sktr->LimbListE[i] = {S.x + length * Y.x, S.y + length * Y.y, S.z + length * Y.z};
        }

        // The vertices of this limb: X turned about the axis Y by the stored
        // angle, at the stored distances.
        for (; binding[k].limb == i; k++) {
            const int32_t v = binding[k].vertex;
            Matrix3 M;
            Vec3 w;
            mat3_from_axis_cos_sin(&M, cos_list[v], sin_list[v], Y.x, Y.y, Y.z);
            vec3_mul_mat3(&w, &M, X.x, X.y, X.z);
            const float U = u_list[v], V = v_list[v];
            out[v] = {S.x + U * Y.x + V * w.x, S.y + U * Y.y + V * w.y, S.z + U * Y.z + V * w.z};
        }
    }
}

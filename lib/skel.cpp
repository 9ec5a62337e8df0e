// Skeleton transform: the per-limb lists, the angle-byte rotations, and the
// rest pose with the per-vertex cylindrical coordinates. The posed skeleton
// is in lib/skel_pose.cpp, the per-vertex loops in lib/skel_kernel.cpp.
#include "lib/skel.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "lib/mem.h"
#include "lib/skel_kernel.h"
#include "lib/strm.h"

Vec3 skel_place_limb(Pose *pose, int32_t i, const Limb &limb, Vec3 Y)
{
    const int p = limb.Parent;
    Vec3 S = pose->LimbListE[p];
    if (limb.Offset.x || limb.Offset.y || limb.Offset.z) {
        Vec3 o;
        quat_rotate(&o, &pose->TempQuaternionList[p], (float)limb.Offset.x, (float)limb.Offset.y,
                    (float)limb.Offset.z);
        S = {S.x + o.x, S.y + o.y, S.z + o.z};
    }
    const float length = (float)limb.Length;
    pose->LimbListS[i] = S;
    pose->LimbListE[i] = {S.x + length * Y.x, S.y + length * Y.y, S.z + length * Y.z};
    return S;
}

// One angle byte is 1/256 of a full turn.
static constexpr float DEGREES_PER_ANGLE_BYTE = 1.40625f;

static void *list_alloc(size_t bytes);

SkelTransform *skel_init(const char *path)
{
    return skel_init(skl_read(stream_init(path)));
}

SkelTransform *skel_init(Skeleton *skel)
{
    SkelTransform *sktr = (SkelTransform *)mem_calloc(1, sizeof *sktr);
    FATAL_IF(!sktr, "malloc(%u) failed", (unsigned)sizeof *sktr);
    sktr->skel = skel;

    const size_t rotations = (size_t)skel->LimbCount * sizeof(Quaternion);
    sktr->SkelQuaternionList = (Quaternion *)list_alloc(rotations);
    FATAL_IF(!sktr->SkelQuaternionList, "malloc(%u) failed", (unsigned)rotations);
    return sktr;
}

void skel_free(SkelTransform *sktr)
{
    if (!sktr) return;
    mem_free(sktr->SkelQuaternionList);
    mem_free(sktr->SinList);
    mem_free(sktr->CosList);
    mem_free(sktr->ULenList);
    mem_free(sktr->VLenList);
    mem_free(sktr->VertNoList);
    mem_free(sktr->LimbVertEndList);
    skl_free(sktr->skel);
    mem_free(sktr);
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

void skel_pose_quaternions(Pose *pose)
{
    for (int32_t i = 0; i < pose->LimbCount; i++) {
        const LimbAngle &a = pose->PoseAngleList[i];
        pose->BQuaternionList[i] = skel_angle_quaternion(a.X, a.Y, a.Z);
    }
}

void skel_process(SkelTransform *sktr, const RealTransform *retr, const SkinTransform *sntr)
{
    // The report's words as the file diagnostics have always printed them
    // (people's scripts match them), spelling and all.
    FATAL_IF(!sntr->VertLimbList, "skin_process probably wasnt called");

    const int32_t VertexCount = retr->real->VertexCount;
    const int32_t LimbCount = sktr->skel->LimbCount;
    const size_t bytes = (size_t)VertexCount * sizeof(float);
    const size_t numbers = (size_t)VertexCount * sizeof(int32_t);
    const size_t ends = (size_t)LimbCount * sizeof(int32_t);
    mem_free(sktr->SinList);
    mem_free(sktr->CosList);
    mem_free(sktr->ULenList);
    mem_free(sktr->VLenList);
    mem_free(sktr->VertNoList);
    mem_free(sktr->LimbVertEndList);
    sktr->SinList = (float *)list_alloc(bytes);
    sktr->CosList = (float *)list_alloc(bytes);
    sktr->ULenList = (float *)list_alloc(bytes);
    sktr->VLenList = (float *)list_alloc(bytes);
    sktr->VertNoList = (int32_t *)list_alloc(numbers);
    sktr->LimbVertEndList = (int32_t *)list_alloc(ends);
    FATAL_IF(!sktr->SinList, "malloc(%u) failed", (unsigned)bytes);
    FATAL_IF(!sktr->CosList, "malloc(%u) failed", (unsigned)bytes);
    FATAL_IF(!sktr->ULenList, "malloc(%u) failed", (unsigned)bytes);
    FATAL_IF(!sktr->VLenList, "malloc(%u) failed", (unsigned)bytes);
    FATAL_IF(!sktr->VertNoList, "malloc(%u) failed", (unsigned)numbers);
    FATAL_IF(!sktr->LimbVertEndList, "malloc(%u) failed", (unsigned)ends);

    const Limb *limbs = sktr->skel->LimbList;
    // The walks take a parent's values from this pass, so a parent must come
    // first; the file reader ensures it, this guards a skeleton built in memory.
    for (int32_t LimbNo = 0; LimbNo < LimbCount; LimbNo++) {
        const int Parent = limbs[LimbNo].Parent;
        FATAL_IF(Parent < -1 || Parent > LimbNo - 1, "limb %d has parent %d", LimbNo, Parent);
    }
    // The single cursor of the walk visits exactly the entries of limbs 0 to
    // LimbCount - 1 in list order; any other limb number, or an entry out of
    // limb order, would leave per-vertex entries unwritten, so such a binding
    // is refused here, once.
    const VertLimb *binding = sntr->VertLimbList;
    // One branch-free pass finds whether anything is wrong; only then do the
    // checks run one by one to report the first fault.
    const bool broken = skel_binding_broken(binding, VertexCount, LimbCount);
    for (int32_t k = 0; broken && k < VertexCount; k++) {
        const int32_t LimbNo = binding[k].limb;
        FATAL_IF(LimbNo < 0 || LimbNo > sktr->skel->LimbCount - 1, "vertex %d is bound to limb %d of %d",
                 binding[k].vertex, LimbNo, LimbCount);
        FATAL_IF(k > 0 && LimbNo < binding[k - 1].limb, "binding entry %d is out of limb order", k);
    }
    for (int32_t k = 0; broken && k < VertexCount; k++) {
        const int32_t VertexNo = binding[k].vertex;
        FATAL_IF(VertexNo < 0 || VertexNo > retr->real->VertexCount - 1, "vertex overflow %d > %d", VertexNo,
                 VertexCount);
    }

    // The rest pose's accumulated rotations and limb points, from which each
    // limb takes its parent's: for this walk only, in an instance's lists.
    const size_t limb_bytes = (size_t)LimbCount * sizeof(Vec3);
    const size_t rotation_bytes = (size_t)LimbCount * sizeof(Quaternion);
    Pose rest = {};
    rest.LimbCount = LimbCount;
    rest.LimbListS = (Vec3 *)list_alloc(limb_bytes);
    rest.LimbListE = (Vec3 *)list_alloc(limb_bytes);
    rest.TempQuaternionList = (Quaternion *)list_alloc(rotation_bytes);
    FATAL_IF(!rest.LimbListS || !rest.LimbListE, "malloc(%u) failed", (unsigned)limb_bytes);
    FATAL_IF(!rest.TempQuaternionList, "malloc(%u) failed", (unsigned)rotation_bytes);

    int32_t k = 0;
    for (int32_t i = 0; i < LimbCount; i++) {
        const Limb &limb = limbs[i];
        Vec3 X = {1, 0, 0}, Y = {0, 1, 0}, Z = {0, 0, 1};
        Vec3 S = {0, 0, 0};
        if (limb.Parent < 0) {
            sktr->SkelQuaternionList[i] = {0, 0, 0, 1};
            rest.TempQuaternionList[i] = {0, 0, 0, 1};
            rest.LimbListS[i] = S;
            rest.LimbListE[i] = S;
        } else {
            const int p = limb.Parent;
            const Quaternion R = skel_angle_quaternion(limb.SkelAngle.X, limb.SkelAngle.Y, limb.SkelAngle.Z);
            sktr->SkelQuaternionList[i] = R;
            Quaternion T;
            quat_mul(&T, &rest.TempQuaternionList[p], &R);
            rest.TempQuaternionList[i] = T;
            quat_rotate(&Y, &T, 0, 1, 0);
            quat_rotate(&X, &T, 1, 0, 0);
            quat_rotate(&Z, &T, 0, 0, 1);
            S = skel_place_limb(&rest, i, limb, Y);
        }

        // The binding is sorted by limb: limb i's entries end at the first
        // entry of a later limb (the closing entry has limb -1).
        int32_t low = k, high = VertexCount;
        while (low < high) {
            const int32_t middle = low + (high - low) / 2;
            if (binding[middle].limb <= i) low = middle + 1;
            else high = middle;
        }
        const int32_t end = low;
        skel_cylinder_coordinates(sktr, retr, binding, k, end, S, X, Y, Z);
        k = end;
        sktr->LimbVertEndList[i] = k;
    }
    mem_free(rest.LimbListS);
    mem_free(rest.LimbListE);
    mem_free(rest.TempQuaternionList);
}

// malloc that yields a distinct pointer for an empty list too, so that a
// null result always means failure.
static void *list_alloc(size_t bytes)
{
    return mem_malloc(bytes ? bytes : 1);
}

// Skeleton transform, forward kinematics: every limb posed in list order,
// then its vertices rebuilt from their cylinder coordinates.
#include <math.h>

#include "lib/skel.h"
#include "lib/skel_kernel.h"

static void skel_deform_with(SkelTransform *sktr, RealTransform *retr, SkinTransform *sntr,
                             const Quaternion *pose_list);

void skel_deform_from_angles(SkelTransform *sktr, RealTransform *retr, SkinTransform *sntr)
{
    skel_deform_with(sktr, retr, sntr, nullptr);
}

void skel_deform(SkelTransform *sktr, RealTransform *retr, SkinTransform *sntr)
{
    skel_deform_with(sktr, retr, sntr, sktr->ItrpQuaternionList);
}

// Forward kinematics over the limbs in list order, then every vertex rebuilt
// from its cylindrical coordinates in its limb's posed frame. The pose
// rotations come from pose_list, or from the limbs' PoseAngle when it is null.
// Relies on skel_process having checked the parents and the binding.
static void skel_deform_with(SkelTransform *sktr, RealTransform *retr, SkinTransform *sntr,
                             const Quaternion *pose_list)
{
    (void)sntr; // skel_process copied what the walk needs from the binding
    const int32_t LimbCount = sktr->skel->LimbCount;
    const Limb *limbs = sktr->skel->LimbList;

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
            S = skel_place_limb(sktr, i, limb, Y);
        }

        const int32_t end = sktr->LimbVertEndList[i];
        skel_rebuild_vertices(sktr, retr->VertexList, k, end, skel_limb_frame(S, X, Y));
        k = end;
    }
}

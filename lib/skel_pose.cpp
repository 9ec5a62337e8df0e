// Skeleton transform, forward kinematics: every limb posed in list order,
// then its vertices rebuilt from their cylinder coordinates.
#include <math.h>

#include "lib/skel.h"
#include "lib/skel_kernel.h"

static void skel_deform_with(const SkelTransform *sktr, Pose *pose, const Quaternion *pose_list);

void skel_deform_from_angles(const SkelTransform *sktr, Pose *pose)
{
    skel_deform_with(sktr, pose, nullptr);
}

void skel_deform(const SkelTransform *sktr, Pose *pose)
{
    skel_deform_with(sktr, pose, pose->ItrpQuaternionList);
}

// Forward kinematics over the limbs in list order, then every vertex rebuilt
// from its cylindrical coordinates in its limb's posed frame. The pose
// rotations come from pose_list, or from the instance's PoseAngleList when it
// is null. Relies on skel_process having checked the parents and the binding.
static void skel_deform_with(const SkelTransform *sktr, Pose *pose, const Quaternion *pose_list)
{
    const int32_t LimbCount = sktr->skel->LimbCount;
    const Limb *limbs = sktr->skel->LimbList;

    int32_t k = 0;
    for (int32_t i = 0; i < LimbCount; i++) {
        const Limb &limb = limbs[i];
        Quaternion Q;
        if (pose_list)
            Q = pose_list[i];
        else
            Q = skel_angle_quaternion(pose->PoseAngleList[i].X, pose->PoseAngleList[i].Y, pose->PoseAngleList[i].Z);

        Quaternion T;
        quat_mul(&T, &sktr->SkelQuaternionList[i], &Q);
        if (limb.Parent >= 0) quat_mul(&T, &pose->TempQuaternionList[limb.Parent], &T);
        pose->TempQuaternionList[i] = T;

        Vec3 X, Y;
        quat_rotate(&Y, &T, 0, 1, 0);
        quat_rotate(&X, &T, 1, 0, 0);

        Vec3 S = {0, 0, 0};
        if (limb.Parent < 0) {
            pose->LimbListS[i] = S;
            pose->LimbListE[i] = S;
        } else {
            S = skel_place_limb(pose, i, limb, Y);
        }

        const int32_t end = sktr->LimbVertEndList[i];
        skel_rebuild_vertices(sktr, pose->VertexList, k, end, skel_limb_frame(S, X, Y));
        k = end;
    }
}

// The vertex rebuild of the deformation written the plain way: per vertex a
// rotation matrix from the stored cosine and sine about the limb's axis, and
// the limb's X turned by it. The optimised deformation must agree with it up
// to float rounding; the benchmarks time it as the baseline.
#pragma once

#include "lib/math3d.h"
#include "lib/skel.h"

// Rebuilds every vertex into out from the limb frames that the last
// deformation left in TempQuaternionList and LimbListS.
static inline void deform_reference(const SkelTransform *sktr, Vec3 *out)
{
    int32_t k = 0;
    for (int32_t i = 0; i < sktr->skel->LimbCount; i++) {
        const Quaternion &T = sktr->TempQuaternionList[i];
        const Vec3 S = sktr->LimbListS[i];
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

// The double-precision skeleton.
#include "rig/dskel.h"

#include <math.h>

#include <vector>

// Turns limbs' angle bytes and offsets into double-precision rotations and joint positions. Rest
// angles become local rotations, which one forward pass accumulates from parent to child, so a
// parent must precede its children in the array. A limb without an earlier parent is placed at the
// origin with zero length.
DQuat dskel_angle_rotation(uint8_t x, uint8_t y, uint8_t z)
{
    DQuat qx = dquat_axis_angle(x * DSKEL_DEGREES_PER_BYTE, DVec3{1, 0, 0});
    DQuat qy = dquat_axis_angle(y * DSKEL_DEGREES_PER_BYTE, DVec3{0, 1, 0});
    DQuat qz = dquat_axis_angle(z * DSKEL_DEGREES_PER_BYTE, DVec3{0, 0, 1});
    // Applies y first, then x, then z, the order rotation_angle_bytes solves for.
    return dquat_mul(qz, dquat_mul(qx, qy));
}

uint8_t dskel_angle_byte(double degrees)
{
    long n = lround(degrees / DSKEL_DEGREES_PER_BYTE);
    // C++ remainders keep the sign, hence the second wrap: n = -64 gives 192, 256 gives 0.
    return (uint8_t)(((n % 256) + 256) % 256);
}

DQuat dskel_rest_rotation(const Limb &limb)
{
    if (limb.Parent < 0) return DQuat{0, 0, 0, 1};
    return dskel_angle_rotation(limb.SkelAngle.X, limb.SkelAngle.Y, limb.SkelAngle.Z);
}

DVec3 dskel_joint_offset(const Limb *limbs, int32_t i)
{
    const Limb &limb = limbs[i];
    if (limb.Parent < 0 || limb.Parent >= i) return DVec3{0, 0, 0};
    DVec3 t = {(double)limb.Offset.x, (double)limb.Offset.y, (double)limb.Offset.z};
    // A root's end equals its start in dskel_place, so only a non-root parent's length shifts the
    // joint.
    if (limbs[limb.Parent].Parent >= 0) t.y += limbs[limb.Parent].Length;
    return t;
}

void dskel_place(const Limb *limbs, int32_t count, const DQuat *turn, DSkelFrame *frames)
{
    for (int32_t i = 0; i < count; i++) {
        const Limb &limb = limbs[i];
        DSkelFrame &f = frames[i];
        if (limb.Parent < 0 || limb.Parent >= i) {
            f = DSkelFrame{turn[i], DVec3{0, 0, 0}, DVec3{0, 0, 0}};
            continue;
        }
        const DSkelFrame &p = frames[limb.Parent];
        DVec3 offset = {(double)limb.Offset.x, (double)limb.Offset.y, (double)limb.Offset.z};
        f.rotation = dquat_mul(p.rotation, turn[i]);
        // The limb's own turn moves its end, never its start.
        f.start = dvec3_add(p.end, dquat_rotate(p.rotation, offset));
        f.end = dvec3_add(f.start, dvec3_scale(dquat_rotate(f.rotation, DVec3{0, 1, 0}), limb.Length));
    }
}

void dskel_rest_frames(const Limb *limbs, int32_t count, DSkelFrame *frames)
{
    std::vector<DQuat> rest(count > 0 ? count : 0);
    for (int32_t i = 0; i < count; i++) rest[i] = dskel_rest_rotation(limbs[i]);
    dskel_place(limbs, count, rest.data(), frames);
}

// Vector, quaternion and matrix math: products, rotations, interpolation.
#include <math.h>

#include "lib/math3d.h"
#include "tests/fixture.h"

static const float H = sqrtf(0.5f); // sin 45 degrees

static Vec3 rotated(const Quaternion &q, Vec3 v)
{
    Vec3 r;
    quat_rotate(&r, &q, v.x, v.y, v.z);
    return r;
}

TEST(Math3d, QuatMulIsHamiltonAndAllowsAliasing)
{
    const Quaternion a = {1, 2, 3, 4}, b = {-2, 0.5f, 1, 3};
    Quaternion d;
    quat_mul(&d, &a, &b);
    // Worked by hand: w = 12 - (-2 + 1 + 3); vector = a.v b.w + b.v a.w + a.v x b.v
    // = (3, 6, 9) + (-8, 2, 4) + (0.5, -7, 4.5).
    EXPECT_QUAT_NEAR(d, (Quaternion{-4.5f, 1, 17.5f, 10}));
    Quaternion in_a = a, in_b = b;
    quat_mul(&in_a, &in_a, &b);
    quat_mul(&in_b, &a, &in_b);
    EXPECT_QUAT_NEAR(in_a, d);
    EXPECT_QUAT_NEAR(in_b, d);
}

TEST(Math3d, AxisAngleIgnoresAxisLength)
{
    Quaternion q;
    quat_from_axis_angle(&q, 90, 0, 0, 2);
    EXPECT_QUAT_NEAR(q, (Quaternion{0, 0, H, H}));
    quat_from_axis_angle(&q, 180, 0, 3, 0);
    EXPECT_QUAT_NEAR(q, (Quaternion{0, 1, 0, 0}));
}

TEST(Math3d, RotateIgnoresQuaternionLength)
{
    const Quaternion q = {0, 0, H, H}, q2 = {0, 0, 2 * H, 2 * H};
    EXPECT_VEC3_NEAR(rotated(q, {1, 0, 0}), (Vec3{0, 1, 0}));
    EXPECT_VEC3_NEAR(rotated(q2, {1, 0, 0}), (Vec3{0, 1, 0}));
    // Rotating by a (x) b applies b first: a quarter about Z after a quarter about X.
    Quaternion qx, ab;
    quat_from_axis_angle(&qx, 90, 1, 0, 0);
    quat_mul(&ab, &q, &qx);
    EXPECT_VEC3_NEAR(rotated(ab, {0, 1, 0}), (Vec3{0, 0, 1}));
    EXPECT_VEC3_NEAR(rotated(ab, {0, 0, 1}), (Vec3{1, 0, 0})); // z -> -y -> x
}

TEST(Math3d, SlerpEndsMiddleAndShorterArc)
{
    const Quaternion a = {0, 0, 0, 1}, b = {0, 0, H, H}, minus_b = {0, 0, -H, -H};
    Quaternion d;
    quat_slerp(&d, &a, &b, 0);
    EXPECT_QUAT_NEAR(d, a);
    quat_slerp(&d, &a, &b, 1);
    EXPECT_QUAT_NEAR(d, b);
    quat_slerp(&d, &a, &b, 0.5f); // an eighth of a turn about Z
    EXPECT_QUAT_NEAR(d, (Quaternion{0, 0, sinf((float)M_PI / 8), cosf((float)M_PI / 8)}));

    // Negative dot product: the way through -b, ending at -b.
    quat_slerp(&d, &a, &minus_b, 1);
    EXPECT_QUAT_NEAR(d, b);
    quat_slerp(&d, &a, &minus_b, 0.5f);
    EXPECT_QUAT_NEAR(d, (Quaternion{0, 0, sinf((float)M_PI / 8), cosf((float)M_PI / 8)}));

    // Equal inputs take the linear branch: a for every t, even when not unit.
    const Quaternion c = {0.2f, -0.4f, 0.1f, 0.9f};
    for (float t : {0.0f, 0.3f, 1.0f}) {
        quat_slerp(&d, &c, &c, t);
        EXPECT_QUAT_NEAR(d, c);
    }
}

TEST(Math3d, SlerpFromZeroShortensB)
{
    const Quaternion zero = {0, 0, 0, 0}, b = {0, H, 0, H};
    for (float t : {0.2f, 0.6f}) {
        Quaternion d;
        quat_slerp(&d, &zero, &b, t);
        const float k = sinf(t * (float)M_PI / 2);
        EXPECT_QUAT_NEAR(d, (Quaternion{0, k * H, 0, k * H}));
        // A shortened b still turns exactly like b.
        EXPECT_VEC3_NEAR(rotated(d, {1, 0, 0}), rotated(b, {1, 0, 0}));
    }
}

TEST(Math3d, SlerpOutputMayAliasInput)
{
    const Quaternion b = {0, 0, H, H};
    Quaternion a = {0, 0, 0, 1}, expected;
    quat_slerp(&expected, &a, &b, 0.25f);
    quat_slerp(&a, &a, &b, 0.25f);
    EXPECT_QUAT_NEAR(a, expected);
}

TEST(Math3d, AxisCosSinMatrix)
{
    Matrix3 m;
    mat3_from_axis_cos_sin(&m, 0.3f, 0.7f, 0, 0, 0);
    for (int i = 0; i < 9; i++) EXPECT_EQ(m.m[i], mat3_identity.m[i]);

    mat3_from_axis_cos_sin(&m, 0, 1, 0, 0, 1);
    const float quarter_z[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++) EXPECT_NEAR(m.m[i], quarter_z[i], 1e-6f);
    Vec3 v;
    vec3_mul_mat3(&v, &m, 1, 0, 0);
    EXPECT_VEC3_NEAR(v, (Vec3{0, 1, 0}));

    // The axis need not be of unit length; the turn agrees with quat_rotate.
    Quaternion q;
    quat_from_axis_angle(&q, 40, 1, 2, 2);
    mat3_from_axis_cos_sin(&m, cosf(40 * (float)DEG_TO_RAD), sinf(40 * (float)DEG_TO_RAD), 3, 6, 6);
    vec3_mul_mat3(&v, &m, 0.5f, -1, 4);
    EXPECT_VEC3_NEAR(v, rotated(q, {0.5f, -1, 4}));
}

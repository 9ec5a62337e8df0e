// Vector, quaternion and 3x3 matrix math over 32-bit floats.
//
// Conventions:
// - Vectors are row vectors multiplied from the left: v.M = v.x row0 + v.y row1 + v.z row2.
//   A Matrix3 is row-major: elements 0-2 are row 0.
// - Quaternions are (x, y, z, w), scalar last; they combine by the Hamilton
//   product and turn a vector as q v q^-1. Rotating by a (x) b applies b first.
//   They need not be of unit length: rotation divides by the squared norm.
// - Angles are in degrees; angle bytes of the data files are 1/256 turn each.
// - Every operation writes through a destination owned by the caller,
//   allocates nothing and cannot fail.
#pragma once

struct Vec3 {
    float x, y, z;
};

struct Quaternion {
    float x, y, z, w;
};

struct Matrix3 {
    float m[9];
};

static_assert(sizeof(Vec3) == 12 && sizeof(Quaternion) == 16 && sizeof(Matrix3) == 36, "lists are copied bytewise");

extern const Matrix3 mat3_identity;
constexpr double DEG_TO_RAD = 0.017453292519943295;
constexpr double SLERP_EPSILON = 0.00001;

// dst = a (x) b; dst may be a or b.
void quat_mul(Quaternion *dst, const Quaternion *a, const Quaternion *b);
// Rotation by angle degrees about (x, y, z), which need not be of unit length
// but must not be zero.
void quat_from_axis_angle(Quaternion *dst, float angle, float x, float y, float z);
// (x, y, z) turned by q (q non-zero, any length).
void quat_rotate(Vec3 *dst, const Quaternion *q, float x, float y, float z);
// Spherical interpolation from a (t = 0) to b or -b (t = 1), the shorter way;
// not normalised.
void quat_slerp(Quaternion *dst, const Quaternion *a, const Quaternion *b, float t);
// Rotation with cosine c and sine s about (x, y, z); identity for a zero axis.
void mat3_from_axis_cos_sin(Matrix3 *dst, float c, float s, float x, float y, float z);
// dst = (a, b, c).M
void vec3_mul_mat3(Vec3 *dst, const Matrix3 *M, float a, float b, float c);

// Vector and quaternion math over doubles, for the tools that place a rest
// pose or write another format's rotations without the 32-bit rounding of
// math3d: the demo figure and the glTF exporter. Same conventions as math3d
// (quaternions scalar last, Hamilton product, a (x) b applies b first).
#pragma once

#include <math.h>

#include "lib/math3d.h"

struct DVec3 {
    double x, y, z;
};

struct DQuat {
    double x, y, z, w;
};

static inline DVec3 dvec3_add(DVec3 a, DVec3 b)
{
    return DVec3{a.x + b.x, a.y + b.y, a.z + b.z};
}

static inline DVec3 dvec3_sub(DVec3 a, DVec3 b)
{
    return DVec3{a.x - b.x, a.y - b.y, a.z - b.z};
}

static inline DVec3 dvec3_scale(DVec3 a, double s)
{
    return DVec3{a.x * s, a.y * s, a.z * s};
}

static inline double dvec3_dot(DVec3 a, DVec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

static inline DQuat dquat_mul(DQuat a, DQuat b)
{
    return DQuat{a.x * b.w + b.x * a.w + (a.y * b.z - a.z * b.y), a.y * b.w + b.y * a.w + (a.z * b.x - a.x * b.z),
                 a.z * b.w + b.z * a.w + (a.x * b.y - a.y * b.x), a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z)};
}

// Rotation by degrees about a unit axis.
static inline DQuat dquat_axis_angle(double degrees, DVec3 axis)
{
    double h = degrees * M_PI / 360.0;
    return DQuat{axis.x * sin(h), axis.y * sin(h), axis.z * sin(h), cos(h)};
}

// A float quaternion of any length as a unit one; the identity for zero.
static inline DQuat dquat_normal(Quaternion q)
{
    double n = sqrt((double)q.x * q.x + (double)q.y * q.y + (double)q.z * q.z + (double)q.w * q.w);
    if (n == 0) return DQuat{0, 0, 0, 1};
    return DQuat{q.x / n, q.y / n, q.z / n, q.w / n};
}

// The rotation matrix of a unit quaternion, row r and column c at m[r][c]
// for column vectors.
static inline void dquat_matrix(DQuat q, double m[3][3])
{
    double x = q.x, y = q.y, z = q.z, w = q.w;
    m[0][0] = 1 - 2 * (y * y + z * z), m[0][1] = 2 * (x * y - z * w), m[0][2] = 2 * (x * z + y * w);
    m[1][0] = 2 * (x * y + z * w), m[1][1] = 1 - 2 * (x * x + z * z), m[1][2] = 2 * (y * z - x * w);
    m[2][0] = 2 * (x * z - y * w), m[2][1] = 2 * (y * z + x * w), m[2][2] = 1 - 2 * (x * x + y * y);
}

// v turned by the unit quaternion q.
static inline DVec3 dquat_rotate(DQuat q, DVec3 v)
{
    double m[3][3];
    dquat_matrix(q, m);
    return DVec3{m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                 m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

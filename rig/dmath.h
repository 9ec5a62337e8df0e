// Vector, quaternion and 4x4 matrix math over doubles: the one
// double-precision vocabulary of the tools (the demo figure, the glTF
// exporter and importer, their tests), which place a skeleton or read and
// write another format's transforms without the 32-bit rounding of math3d.
//
// Conventions:
// - Quaternions as in math3d: (x, y, z, w), scalar last, Hamilton product;
//   rotating by a (x) b applies b first; q turns v as q v q^-1.
// - A DMat4 is glTF's: 16 doubles column by column, for column vectors
//   multiplied from the right, element (row r, column c) at m[4 c + r]; the
//   product a b applies b first.
// - Angles in degrees unless a name says radians.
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

static inline DVec3 dvec3_cross(DVec3 a, DVec3 b)
{
    return DVec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

static inline double dvec3_length(DVec3 a)
{
    return sqrt(dvec3_dot(a, a));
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

// The inverse of a unit quaternion.
static inline DQuat dquat_conj(DQuat q)
{
    return DQuat{-q.x, -q.y, -q.z, q.w};
}

static inline double dquat_dot(DQuat a, DQuat b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// q scaled to unit length; the identity for a quaternion so near zero, or so
// far from finite, that it names no rotation.
static inline DQuat dquat_unit(DQuat q)
{
    double n = sqrt(dquat_dot(q, q));
    if (!(n > 1e-12) || !isfinite(n)) return DQuat{0, 0, 0, 1};
    return DQuat{q.x / n, q.y / n, q.z / n, q.w / n};
}

// A float quaternion of any length as a unit one; the identity for zero.
static inline DQuat dquat_normal(Quaternion q)
{
    double n = sqrt((double)q.x * q.x + (double)q.y * q.y + (double)q.z * q.z + (double)q.w * q.w);
    if (n == 0) return DQuat{0, 0, 0, 1};
    return DQuat{q.x / n, q.y / n, q.z / n, q.w / n};
}

// The angle in degrees between two unit rotations (q and -q are one).
static inline double dquat_angle(DQuat a, DQuat b)
{
    double c = fabs(dquat_dot(a, b));
    return 2 * acos(c < 1 ? c : 1) * 180.0 / M_PI;
}

// Spherical interpolation of unit rotations from a (t = 0) to b (t = 1), the
// shorter way; of unit length.
static inline DQuat dquat_slerp(DQuat a, DQuat b, double t)
{
    double c = dquat_dot(a, b);
    if (c < 0) c = -c, b = DQuat{-b.x, -b.y, -b.z, -b.w};
    double s0 = 1 - t, s1 = t;
    if (c < 0.9999) {
        double w = acos(c), sw = sin(w);
        s0 = sin((1 - t) * w) / sw;
        s1 = sin(t * w) / sw;
    }
    return dquat_unit(DQuat{s0 * a.x + s1 * b.x, s0 * a.y + s1 * b.y, s0 * a.z + s1 * b.z, s0 * a.w + s1 * b.w});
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

// ---- 4x4 matrices

struct DMat4 {
    double m[16];
};

static inline DMat4 dmat4_identity()
{
    return DMat4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

static inline DMat4 dmat4_mul(const DMat4 &a, const DMat4 &b)
{
    DMat4 r;
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            double s = 0;
            for (int k = 0; k < 4; k++) s += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}

// Translation t, rotation q (unit) and scale s, applied scale first, as a
// glTF node's TRS.
static inline DMat4 dmat4_trs(DVec3 t, DQuat q, DVec3 s)
{
    double r[3][3];
    dquat_matrix(q, r);
    DMat4 a = dmat4_identity();
    const double scale[3] = {s.x, s.y, s.z};
    for (int c = 0; c < 3; c++)
        for (int row = 0; row < 3; row++) a.m[c * 4 + row] = r[row][c] * scale[c];
    a.m[12] = t.x, a.m[13] = t.y, a.m[14] = t.z;
    return a;
}

static inline DVec3 dmat4_point(const DMat4 &a, DVec3 p)
{
    return DVec3{a.m[0] * p.x + a.m[4] * p.y + a.m[8] * p.z + a.m[12],
                 a.m[1] * p.x + a.m[5] * p.y + a.m[9] * p.z + a.m[13],
                 a.m[2] * p.x + a.m[6] * p.y + a.m[10] * p.z + a.m[14]};
}

static inline DVec3 dmat4_translation(const DMat4 &a)
{
    return DVec3{a.m[12], a.m[13], a.m[14]};
}

// The determinant of the linear part: negative for a mirroring.
static inline double dmat4_det3(const DMat4 &a)
{
    const double *m = a.m;
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
           m[8] * (m[1] * m[6] - m[5] * m[2]);
}

// The inverse of a rotation and translation (no scale): [R^T | -R^T t].
static inline DMat4 dmat4_rigid_inverse(const DMat4 &a)
{
    DMat4 r = dmat4_identity();
    for (int c = 0; c < 3; c++)
        for (int row = 0; row < 3; row++) r.m[c * 4 + row] = a.m[row * 4 + c];
    for (int row = 0; row < 3; row++)
        r.m[12 + row] = -(r.m[row] * a.m[12] + r.m[4 + row] * a.m[13] + r.m[8 + row] * a.m[14]);
    return r;
}

// The inverse of an affine matrix; false if it is singular, or so near it
// (flattened to within float rounding, as by a scale of 0) that its inverse
// would be rounding noise.
static inline bool dmat4_inverse_affine(const DMat4 &a, DMat4 *out)
{
    const double *m = a.m;
    double det = dmat4_det3(a);
    double columns = sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]) * sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]) *
                     sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
    if (!(fabs(det) > 1e-300) || !isfinite(det) || !(fabs(det) > 1e-9 * columns)) return false;
    double inv[9] = {(m[5] * m[10] - m[9] * m[6]) / det, -(m[1] * m[10] - m[9] * m[2]) / det,
                     (m[1] * m[6] - m[5] * m[2]) / det,  -(m[4] * m[10] - m[8] * m[6]) / det,
                     (m[0] * m[10] - m[8] * m[2]) / det, -(m[0] * m[6] - m[4] * m[2]) / det,
                     (m[4] * m[9] - m[8] * m[5]) / det,  -(m[0] * m[9] - m[8] * m[1]) / det,
                     (m[0] * m[5] - m[4] * m[1]) / det};
    DMat4 r = dmat4_identity();
    for (int c = 0; c < 3; c++)
        for (int row = 0; row < 3; row++) r.m[c * 4 + row] = inv[c * 3 + row];
    for (int row = 0; row < 3; row++)
        r.m[12 + row] = -(r.m[row] * m[12] + r.m[4 + row] * m[13] + r.m[8 + row] * m[14]);
    *out = r;
    return true;
}

// The rotation of an affine matrix's linear part with its scale and shear
// taken out (Gram-Schmidt from the Y axis, a limb's own axis, then X); the
// identity for a matrix that flattens Y or X.
static inline DQuat dmat4_rotation(const DMat4 &a)
{
    DVec3 cx = {a.m[0], a.m[1], a.m[2]}, cy = {a.m[4], a.m[5], a.m[6]};
    double ly = dvec3_length(cy);
    if (!(ly > 1e-300)) return DQuat{0, 0, 0, 1};
    cy = dvec3_scale(cy, 1 / ly);
    cx = dvec3_sub(cx, dvec3_scale(cy, dvec3_dot(cx, cy)));
    double lx = dvec3_length(cx);
    if (!(lx > 1e-300)) return DQuat{0, 0, 0, 1};
    cx = dvec3_scale(cx, 1 / lx);
    DVec3 cz = dvec3_cross(cx, cy);
    double tr = cx.x + cy.y + cz.z;
    DQuat q;
    if (tr > 0) {
        double s = sqrt(tr + 1) * 2;
        q = DQuat{(cy.z - cz.y) / s, (cz.x - cx.z) / s, (cx.y - cy.x) / s, s / 4};
    } else if (cx.x > cy.y && cx.x > cz.z) {
        double s = sqrt(1 + cx.x - cy.y - cz.z) * 2;
        q = DQuat{s / 4, (cy.x + cx.y) / s, (cz.x + cx.z) / s, (cy.z - cz.y) / s};
    } else if (cy.y > cz.z) {
        double s = sqrt(1 + cy.y - cx.x - cz.z) * 2;
        q = DQuat{(cy.x + cx.y) / s, s / 4, (cz.y + cy.z) / s, (cz.x - cx.z) / s};
    } else {
        double s = sqrt(1 + cz.z - cx.x - cy.y) * 2;
        q = DQuat{(cz.x + cx.z) / s, (cz.y + cy.z) / s, s / 4, (cx.y - cy.x) / s};
    }
    return dquat_unit(q);
}

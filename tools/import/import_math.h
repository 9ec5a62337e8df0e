// Double-precision geometry of the importer: vectors, quaternions and glTF's
// matrices (column-major 4 x 4, column vectors multiplied from the right),
// and the viewer's angle bytes as rotations. Kept in this one header so that
// the tools' shared double-precision skeleton can take its place at once.
#pragma once

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

struct D3 {
    double x, y, z;
};
struct DQ {
    double x, y, z, w;
};
struct M4 {
    double m[16];
};

static inline D3 d3_add(D3 a, D3 b)
{
    return D3{a.x + b.x, a.y + b.y, a.z + b.z};
}
static inline D3 d3_sub(D3 a, D3 b)
{
    return D3{a.x - b.x, a.y - b.y, a.z - b.z};
}
static inline D3 d3_mul(D3 a, double s)
{
    return D3{a.x * s, a.y * s, a.z * s};
}
static inline double d3_dot(D3 a, D3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
static inline double d3_len(D3 a)
{
    return sqrt(d3_dot(a, a));
}

static inline DQ dq_mul(DQ a, DQ b)
{
    return DQ{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
              a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
static inline DQ dq_conj(DQ q)
{
    return DQ{-q.x, -q.y, -q.z, q.w};
}
static inline DQ dq_normal(DQ q)
{
    double n = sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(n > 1e-12) || !isfinite(n)) return DQ{0, 0, 0, 1};
    return DQ{q.x / n, q.y / n, q.z / n, q.w / n};
}
static inline D3 dq_rotate(DQ q, D3 v)
{
    DQ p = dq_mul(dq_mul(q, DQ{v.x, v.y, v.z, 0}), dq_conj(q));
    return D3{p.x, p.y, p.z};
}
// The angle in degrees between two unit rotations.
static inline double dq_angle(DQ a, DQ b)
{
    double c = fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2 * acos(std::min(1.0, c)) * 180.0 / M_PI;
}
static inline DQ dq_axis(double radians, int axis)
{
    double s = sin(radians / 2);
    return DQ{axis == 0 ? s : 0, axis == 1 ? s : 0, axis == 2 ? s : 0, cos(radians / 2)};
}
static inline DQ dq_slerp(DQ a, DQ b, double t)
{
    double c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (c < 0) {
        c = -c;
        b = DQ{-b.x, -b.y, -b.z, -b.w};
    }
    double s0 = 1 - t, s1 = t;
    if (c < 0.9999) {
        double w = acos(c), sw = sin(w);
        s0 = sin((1 - t) * w) / sw;
        s1 = sin(t * w) / sw;
    }
    return dq_normal(DQ{s0 * a.x + s1 * b.x, s0 * a.y + s1 * b.y, s0 * a.z + s1 * b.z, s0 * a.w + s1 * b.w});
}

// The viewer's limb rotation from three angle bytes: about Y, then X, then Z.
static inline DQ angle_bytes_rotation(int x, int y, int z)
{
    const double unit = 2 * M_PI / 256;
    return dq_mul(dq_axis(z * unit, 2), dq_mul(dq_axis(x * unit, 0), dq_axis(y * unit, 1)));
}

static inline double wrap_turn(double bytes)
{
    bytes = fmod(bytes, 256.0);
    if (bytes < 0) bytes += 256;
    return bytes;
}

// Signed size of a byte angle, for preferring small angles among equal rotations.
static inline int byte_magnitude(int b)
{
    return b > 128 ? 256 - b : b;
}

struct AngleBytes {
    uint8_t x, y, z;
};

// The angle bytes whose rotation is nearest to q; among rotations equally
// near (the two Euler solutions, gimbal lock) the smallest angles.
static inline AngleBytes rotation_angle_bytes(DQ q, double *error_degrees)
{
    q = dq_normal(q);
    // R = Rz(c) Rx(a) Ry(b): R21 = sin a, R20 = -cos a sin b, R22 = cos a cos b,
    // R01 = -sin c cos a, R11 = cos c cos a.
    double x = q.x, y = q.y, z = q.z, w = q.w;
    double r01 = 2 * (x * y - z * w), r11 = 1 - 2 * (x * x + z * z);
    double r20 = 2 * (x * z - y * w), r21 = 2 * (y * z + x * w), r22 = 1 - 2 * (x * x + y * y);
    double r00 = 1 - 2 * (y * y + z * z), r10 = 2 * (x * y + z * w);
    std::vector<D3> solutions; // (a, b, c) in radians
    double a = asin(std::max(-1.0, std::min(1.0, r21)));
    if (fabs(r21) > 0.999999) {
        // Gimbal lock: only c + b (or c - b) is defined; b = 0.
        double c = atan2(r10, r00);
        solutions.push_back(D3{a, 0, c});
    } else {
        double b = atan2(-r20, r22), c = atan2(-r01, r11);
        solutions.push_back(D3{a, b, c});
        solutions.push_back(D3{M_PI - a, b + M_PI, c + M_PI});
    }
    const double per_byte = 256 / (2 * M_PI);
    AngleBytes best = {0, 0, 0};
    double best_error = 1e9;
    int best_size = 1 << 30;
    for (const D3 &s : solutions) {
        double fa = floor(s.x * per_byte), fb = floor(s.y * per_byte), fc = floor(s.z * per_byte);
        for (int k = 0; k < 27; k++) {
            int ia = (int)wrap_turn(fa + k % 3 - (k % 3 == 2 ? 3 : 0));
            int ib = (int)wrap_turn(fb + (k / 3) % 3 - ((k / 3) % 3 == 2 ? 3 : 0));
            int ic = (int)wrap_turn(fc + k / 9 - (k / 9 == 2 ? 3 : 0));
            double e = dq_angle(angle_bytes_rotation(ia, ib, ic), q);
            int size = byte_magnitude(ia) + byte_magnitude(ib) + byte_magnitude(ic);
            // Within a thousandth of a degree (the float precision of the
            // model's rotations) two rotations count as the same.
            if (e < best_error - 1e-3 || (e < best_error + 1e-3 && size < best_size)) {
                best_error = std::min(e, best_error);
                best_size = size;
                best = AngleBytes{(uint8_t)ia, (uint8_t)ib, (uint8_t)ic};
            }
        }
    }
    *error_degrees = dq_angle(angle_bytes_rotation(best.x, best.y, best.z), q);
    return best;
}

static inline M4 m4_identity()
{
    M4 r = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    return r;
}
static inline M4 m4_mul(const M4 &a, const M4 &b)
{
    M4 r;
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            double s = 0;
            for (int k = 0; k < 4; k++) s += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}
static inline D3 m4_point(const M4 &a, D3 p)
{
    return D3{a.m[0] * p.x + a.m[4] * p.y + a.m[8] * p.z + a.m[12],
              a.m[1] * p.x + a.m[5] * p.y + a.m[9] * p.z + a.m[13],
              a.m[2] * p.x + a.m[6] * p.y + a.m[10] * p.z + a.m[14]};
}
// Inverse of an affine matrix; false if it is singular, or so near it
// (flattened to within float rounding, as by a scale of 0 somewhere above)
// that its inverse would be rounding noise.
static inline bool m4_inverse_affine(const M4 &a, M4 *out)
{
    const double *m = a.m;
    double det =
        m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) + m[8] * (m[1] * m[6] - m[5] * m[2]);
    double columns = sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]) * sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]) *
                     sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
    if (!(fabs(det) > 1e-300) || !isfinite(det) || !(fabs(det) > 1e-9 * columns)) return false;
    double inv[9] = {
        (m[5] * m[10] - m[9] * m[6]) / det,  -(m[1] * m[10] - m[9] * m[2]) / det, (m[1] * m[6] - m[5] * m[2]) / det,
        -(m[4] * m[10] - m[8] * m[6]) / det, (m[0] * m[10] - m[8] * m[2]) / det,  -(m[0] * m[6] - m[4] * m[2]) / det,
        (m[4] * m[9] - m[8] * m[5]) / det,   -(m[0] * m[9] - m[8] * m[1]) / det,  (m[0] * m[5] - m[4] * m[1]) / det};
    M4 r = m4_identity();
    for (int c = 0; c < 3; c++)
        for (int row = 0; row < 3; row++) r.m[c * 4 + row] = inv[c * 3 + row];
    for (int row = 0; row < 3; row++) r.m[12 + row] = -(r.m[row] * m[12] + r.m[4 + row] * m[13] + r.m[8 + row] * m[14]);
    *out = r;
    return true;
}
static inline M4 m4_from_trs(D3 t, DQ q, D3 s)
{
    double x = q.x, y = q.y, z = q.z, w = q.w;
    M4 r = {{(1 - 2 * (y * y + z * z)) * s.x, 2 * (x * y + z * w) * s.x, 2 * (x * z - y * w) * s.x, 0,
             2 * (x * y - z * w) * s.y, (1 - 2 * (x * x + z * z)) * s.y, 2 * (y * z + x * w) * s.y, 0,
             2 * (x * z + y * w) * s.z, 2 * (y * z - x * w) * s.z, (1 - 2 * (x * x + y * y)) * s.z, 0, t.x, t.y, t.z,
             1}};
    return r;
}
// The rotation of an affine matrix's linear part, its scale and shear
// removed (Gram-Schmidt from the Y axis, the limbs' own axis).
static inline DQ m4_rotation(const M4 &a)
{
    D3 cx = {a.m[0], a.m[1], a.m[2]}, cy = {a.m[4], a.m[5], a.m[6]};
    double ly = d3_len(cy);
    if (!(ly > 1e-300)) return DQ{0, 0, 0, 1};
    cy = d3_mul(cy, 1 / ly);
    cx = d3_sub(cx, d3_mul(cy, d3_dot(cx, cy)));
    double lx = d3_len(cx);
    if (!(lx > 1e-300)) return DQ{0, 0, 0, 1};
    cx = d3_mul(cx, 1 / lx);
    D3 cz = {cx.y * cy.z - cx.z * cy.y, cx.z * cy.x - cx.x * cy.z, cx.x * cy.y - cx.y * cy.x};
    double m00 = cx.x, m11 = cy.y, m22 = cz.z, tr = m00 + m11 + m22;
    DQ q;
    if (tr > 0) {
        double s = sqrt(tr + 1) * 2;
        q = DQ{(cy.z - cz.y) / s, (cz.x - cx.z) / s, (cx.y - cy.x) / s, s / 4};
    } else if (m00 > m11 && m00 > m22) {
        double s = sqrt(1 + m00 - m11 - m22) * 2;
        q = DQ{s / 4, (cy.x + cx.y) / s, (cz.x + cx.z) / s, (cy.z - cz.y) / s};
    } else if (m11 > m22) {
        double s = sqrt(1 + m11 - m00 - m22) * 2;
        q = DQ{(cy.x + cx.y) / s, s / 4, (cz.y + cy.z) / s, (cz.x - cx.z) / s};
    } else {
        double s = sqrt(1 + m22 - m00 - m11) * 2;
        q = DQ{(cz.x + cx.z) / s, (cz.y + cy.z) / s, s / 4, (cx.y - cy.x) / s};
    }
    return dq_normal(q);
}
static inline D3 m4_translation(const M4 &a)
{
    return D3{a.m[12], a.m[13], a.m[14]};
}
static inline double m4_det3(const M4 &a)
{
    const double *m = a.m;
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
           m[8] * (m[1] * m[6] - m[5] * m[2]);
}

static inline bool m4_near(const M4 &a, const M4 &b, double tolerance)
{
    for (int i = 0; i < 16; i++)
        if (fabs(a.m[i] - b.m[i]) > tolerance) return false;
    return true;
}

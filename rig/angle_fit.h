// The viewer's three angle bytes nearest to a rotation: how the importer
// turns a model's joint rotations into limbs' rest and pose angles.
#pragma once

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "rig/dmath.h"
#include "rig/dskel.h"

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
static inline AngleBytes rotation_angle_bytes(DQuat q, double *error_degrees)
{
    q = dquat_unit(q);
    // R = Rz(c) Rx(a) Ry(b): R21 = sin a, R20 = -cos a sin b, R22 = cos a cos b,
    // R01 = -sin c cos a, R11 = cos c cos a.
    double x = q.x, y = q.y, z = q.z, w = q.w;
    double r01 = 2 * (x * y - z * w), r11 = 1 - 2 * (x * x + z * z);
    double r20 = 2 * (x * z - y * w), r21 = 2 * (y * z + x * w), r22 = 1 - 2 * (x * x + y * y);
    double r00 = 1 - 2 * (y * y + z * z), r10 = 2 * (x * y + z * w);
    std::vector<DVec3> solutions; // (a, b, c) in radians
    double a = asin(std::max(-1.0, std::min(1.0, r21)));
    if (fabs(r21) > 0.999999) {
        // Gimbal lock: only c + b (or c - b) is defined; b = 0.
        double c = atan2(r10, r00);
        solutions.push_back(DVec3{a, 0, c});
    } else {
        double b = atan2(-r20, r22), c = atan2(-r01, r11);
        solutions.push_back(DVec3{a, b, c});
        solutions.push_back(DVec3{M_PI - a, b + M_PI, c + M_PI});
    }
    const double per_byte = 256 / (2 * M_PI);
    AngleBytes best = {0, 0, 0};
    double best_error = 1e9;
    int best_size = 1 << 30;
    for (const DVec3 &s : solutions) {
        double fa = floor(s.x * per_byte), fb = floor(s.y * per_byte), fc = floor(s.z * per_byte);
        for (int k = 0; k < 27; k++) {
            int ia = (int)wrap_turn(fa + k % 3 - (k % 3 == 2 ? 3 : 0));
            int ib = (int)wrap_turn(fb + (k / 3) % 3 - ((k / 3) % 3 == 2 ? 3 : 0));
            int ic = (int)wrap_turn(fc + k / 9 - (k / 9 == 2 ? 3 : 0));
            double e = dquat_angle(dskel_angle_rotation((uint8_t)ia, (uint8_t)ib, (uint8_t)ic), q);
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
    *error_degrees = dquat_angle(dskel_angle_rotation(best.x, best.y, best.z), q);
    return best;
}

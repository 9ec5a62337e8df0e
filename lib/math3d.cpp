// Vector, quaternion and 3x3 matrix math over 32-bit floats.
#include "lib/math3d.h"

#include <math.h>

const Matrix3 mat3_identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

void quat_mul(Quaternion *dst, const Quaternion *a, const Quaternion *b)
{
    // Every input is read before dst is written: dst may alias a or b.
    const float ax = a->x, ay = a->y, az = a->z, aw = a->w;
    const float bx = b->x, by = b->y, bz = b->z, bw = b->w;
    dst->w = aw * bw - (ax * bx + ay * by + az * bz);
    dst->x = ax * bw + bx * aw + (ay * bz - az * by);
    dst->y = ay * bw + by * aw + (az * bx - ax * bz);
    dst->z = az * bw + bz * aw + (ax * by - ay * bx);
}

void quat_from_axis_angle(Quaternion *dst, float angle, float x, float y, float z)
{
    const float r = (float)(angle * DEG_TO_RAD);
    const float h = r / 2;
    const float length = sqrtf(x * x + y * y + z * z);
    const float k = sinf(h) / length;
    dst->x = x * k;
    dst->y = y * k;
    dst->z = z * k;
    dst->w = cosf(h);
}

void quat_rotate(Vec3 *dst, const Quaternion *q, float x, float y, float z)
{
    Quaternion p = {x, y, z, 0};
    const float n = q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w;
    // The conjugate over the squared norm: the length of q cancels out.
    const Quaternion inverse = {-q->x / n, -q->y / n, -q->z / n, q->w / n};
    quat_mul(&p, q, &p);
    quat_mul(&p, &p, &inverse);
    dst->x = p.x;
    dst->y = p.y;
    dst->z = p.z;
}

void quat_slerp(Quaternion *dst, const Quaternion *a, const Quaternion *b, float t)
{
    float c = a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
    // Take the shorter arc through -b; a dot product that is not a number
    // lands here too and then takes the linear branch below.
    const bool negate = !(c >= 0);
    if (negate) c = -c;
    float s0, s1;
    if (1 - c >= SLERP_EPSILON) {
        const float omega = atan2f(sqrtf(1 - c * c), c);
        const float sin_omega = sinf(omega);
        s0 = sinf((1 - t) * omega) / sin_omega;
        s1 = sinf(t * omega) / sin_omega;
    } else {
        s0 = 1 - t;
        s1 = t;
    }
    if (negate) s1 = -s1;
    const Quaternion qa = *a, qb = *b;
    dst->x = s0 * qa.x + s1 * qb.x;
    dst->y = s0 * qa.y + s1 * qb.y;
    dst->z = s0 * qa.z + s1 * qb.z;
    dst->w = s0 * qa.w + s1 * qb.w;
}

void mat3_from_axis_cos_sin(Matrix3 *dst, float c, float s, float x, float y, float z)
{
    const float length = sqrtf(x * x + y * y + z * z);
    if (length == 0) {
        *dst = mat3_identity;
        return;
    }
    x /= length;
    y /= length;
    z /= length;
    const float v = 1 - c;
    float *m = dst->m;
    m[0] = c + v * x * x;
    m[1] = v * x * y + s * z;
    m[2] = v * x * z - s * y;
    m[3] = v * x * y - s * z;
    m[4] = c + v * y * y;
    m[5] = v * y * z + s * x;
    m[6] = v * x * z + s * y;
    m[7] = v * y * z - s * x;
    m[8] = c + v * z * z;
}

void vec3_mul_mat3(Vec3 *dst, const Matrix3 *M, float a, float b, float c)
{
    const float *m = M->m;
    dst->x = a * m[0] + b * m[3] + c * m[6];
    dst->y = a * m[1] + b * m[4] + c * m[7];
    dst->z = a * m[2] + b * m[5] + c * m[8];
}

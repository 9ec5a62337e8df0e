// The matrix stack's arithmetic.
#include "scene/matrix.h"

#include <math.h>
#include <string.h>

// Builds up 4 x 4 transforms in place, each operation multiplying m from the right, so the one
// called last acts first on a vertex. Rotation and the orthographic box fill a matrix of their own
// and hand it to matrix_multiply; scaling and translation change only the columns they affect. All
// but matrix_identity read m, so it must hold a matrix beforehand.
static const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

#define A(row, col) a[(col) * 4 + (row)]
#define B(row, col) b[(col) * 4 + (row)]
#define P(row, col) p[(col) * 4 + (row)]

void matrix_identity(float *m)
{
    memcpy(m, IDENTITY, sizeof IDENTITY);
}

// Row by row, each sum from the left, as the stack's own product.
void matrix_multiply(float *m, const float *b_in)
{
    float a[16], b[16], p[16];
    memcpy(a, m, sizeof a);
    memcpy(b, b_in, sizeof b);
    for (int i = 0; i < 4; i++) {
        const float ai0 = A(i, 0), ai1 = A(i, 1), ai2 = A(i, 2), ai3 = A(i, 3);
        for (int j = 0; j < 4; j++) P(i, j) = ai0 * B(0, j) + ai1 * B(1, j) + ai2 * B(2, j) + ai3 * B(3, j);
    }
    // m is written only once the whole product stands in p.
    memcpy(m, p, sizeof p);
}

void matrix_rotate(float *m, float degrees, float x, float y, float z)
{
    // The angle in double, its sine and cosine in float.
    const float radians = (float)(degrees * M_PI / 180.0);
    const float s = sinf(radians), c = cosf(radians);
    float r[16];
    matrix_identity(r);
#define R(row, col) r[(col) * 4 + (row)]
    // About one of the axes: the sine and cosine themselves, no products.
    if (x == 0.0f && y == 0.0f && z != 0.0f) {
        // A negative axis turns the other way, so only the sine changes sign; the axis length
        // plays no part. With z = 1 and 90 degrees, R(1, 0) is 1 and x goes to y.
        R(0, 0) = c, R(1, 1) = c;
        R(0, 1) = z < 0.0f ? s : -s, R(1, 0) = z < 0.0f ? -s : s;
    } else if (x == 0.0f && z == 0.0f && y != 0.0f) {
        R(0, 0) = c, R(2, 2) = c;
        R(0, 2) = y < 0.0f ? -s : s, R(2, 0) = y < 0.0f ? s : -s;
    } else if (y == 0.0f && z == 0.0f && x != 0.0f) {
        R(1, 1) = c, R(2, 2) = c;
        R(1, 2) = x < 0.0f ? s : -s, R(2, 1) = x < 0.0f ? -s : s;
    } else {
        const float mag = sqrtf(x * x + y * y + z * z);
        // An all-zero axis also ends here, before the division by its length.
        if (mag <= 1.0e-4f) return;
        x /= mag, y /= mag, z /= mag;
        const float xx = x * x, yy = y * y, zz = z * z, xy = x * y, yz = y * z, zx = z * x;
        const float xs = x * s, ys = y * s, zs = z * s, one_c = 1.0f - c;
        R(0, 0) = (one_c * xx) + c, R(0, 1) = (one_c * xy) - zs, R(0, 2) = (one_c * zx) + ys;
        R(1, 0) = (one_c * xy) + zs, R(1, 1) = (one_c * yy) + c, R(1, 2) = (one_c * yz) - xs;
        R(2, 0) = (one_c * zx) - ys, R(2, 1) = (one_c * yz) + xs, R(2, 2) = (one_c * zz) + c;
    }
#undef R
    matrix_multiply(m, r);
}

void matrix_scale(float *m, float x, float y, float z)
{
    for (int row = 0; row < 4; row++) m[row] *= x, m[4 + row] *= y, m[8 + row] *= z;
}

void matrix_translate(float *m, float x, float y, float z)
{
    // Columns 0 to 2 are only read and each row uses its own old element 12 + row, so no copy is
    // needed.
    for (int row = 0; row < 4; row++) m[12 + row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row];
}

void matrix_ortho(float *m, float left, float right, float bottom, float top, float near, float far)
{
    float o[16] = {};
    // Maps left to -1 and right to 1: for 0 and 640 the factor is 2/640 and the offset -1. The two
    // bounds of each pair must differ, as their difference is the divisor.
    o[0] = 2.0f / (right - left);
    o[12] = -(right + left) / (right - left);
    o[5] = 2.0f / (top - bottom);
    o[13] = -(top + bottom) / (top - bottom);
    // Negative because the view looks down -z: z = -near lands on -1, z = -far on 1.
    o[10] = -2.0f / (far - near);
    o[14] = -(far + near) / (far - near);
    o[15] = 1.0f;
    matrix_multiply(m, o);
}

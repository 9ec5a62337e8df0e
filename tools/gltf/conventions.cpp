// The axis turn's quaternion and matrices, derived from its table.
#include "tools/gltf/conventions.h"

#include <math.h>

DQuat gltf_axis_turn_quat()
{
    // Each component's size from the diagonal, its sign from the
    // antisymmetric part: exact for a turn that permutes axes.
    const int(&r)[3][3] = GLTF_AXIS_TURN;
    double w = sqrt(fmax(0, 1 + r[0][0] + r[1][1] + r[2][2])) / 2;
    double x = copysign(sqrt(fmax(0, 1 + r[0][0] - r[1][1] - r[2][2])) / 2, r[2][1] - r[1][2]);
    double y = copysign(sqrt(fmax(0, 1 - r[0][0] + r[1][1] - r[2][2])) / 2, r[0][2] - r[2][0]);
    double z = copysign(sqrt(fmax(0, 1 - r[0][0] - r[1][1] + r[2][2])) / 2, r[1][0] - r[0][1]);
    return DQuat{x, y, z, w};
}

DMat4 gltf_axis_turn_matrix(double scale)
{
    DMat4 m = dmat4_identity();
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++) m.m[4 * column + row] = scale * GLTF_AXIS_TURN[row][column];
    return m;
}

DMat4 gltf_axis_unturn_matrix(double scale)
{
    // A turn's inverse is its transpose.
    DMat4 m = dmat4_identity();
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++) m.m[4 * column + row] = GLTF_AXIS_TURN[column][row] / scale;
    return m;
}

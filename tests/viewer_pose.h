// The viewer's poses beside another program's (Blender's, three.js's) in
// the tests that hold one against the other: the viewer's shape at a pose,
// and which of the other program's vertices each shape vertex came from.
#pragma once

#include <math.h>

#include <functional>
#include <utility>
#include <vector>

#include "lib/character.h"

// The viewer's shape on reaching a pose: the transition's slerp steps run
// to their end, as the viewer's steps run while it plays.
inline const Vec3 *viewer_at_pose(Character *c, const Motn *m, int pose)
{
    motn_start_pose((Motn *)m, c->pose, pose);
    while (motn_next(c->pose) != 1) {
    }
    skel_deform(c->sktr, c->pose);
    return c->pose->VertexList;
}

inline double distance(const double a[3], const double b[3])
{
    return sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Per vertex of the shape at rest, the nearest of count points and how far
// it is (point(i, p) puts point i in model units into p): a shape vertex is
// its source's position rounded, so that distance is under 0.87 (half the
// diagonal of a unit cube).
inline std::vector<std::pair<size_t, double>> nearest_points(const Real *real, size_t count,
                                                             const std::function<void(size_t, double[3])> &point)
{
    std::vector<std::pair<size_t, double>> out(real->VertexCount, {0, INFINITY});
    for (int32_t v = 0; v < real->VertexCount; v++) {
        double s[3] = {(double)real->VertexList[v].x, (double)real->VertexList[v].y, (double)real->VertexList[v].z};
        for (size_t i = 0; i < count; i++) {
            double p[3];
            point(i, p);
            if (distance(p, s) < out[v].second) out[v] = {i, distance(p, s)};
        }
    }
    return out;
}

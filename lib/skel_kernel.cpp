// The skeleton transform's per-vertex loops, SSE2 and scalar.
#include "lib/skel_kernel.h"

#include <math.h>
#if defined(TALVO_SKEL_SSE2)
#include <emmintrin.h>
#endif

// Whether any of the count binding entries names a limb outside 0 to
// limb_count - 1 or a vertex outside 0 to count - 1, or comes after an entry
// of a later limb. One pass without branches, four entries at a time where
// SSE2 is there.
bool skel_binding_broken(const VertLimb *binding, int32_t count, int32_t limb_count)
{
    int32_t k = 0, previous = 0;
    bool broken = false;
#if defined(TALVO_SKEL_SSE2)
    const __m128i zero = _mm_setzero_si128();
    const __m128i last_limb = _mm_set1_epi32(limb_count - 1), last_vertex = _mm_set1_epi32(count - 1);
    __m128i bad = zero, before = zero; // before: the previous entry's limb in lane 3
    for (; k + 4 <= count; k += 4) {
        const __m128i e01 = _mm_loadu_si128((const __m128i *)&binding[k]);     // l0 v0 l1 v1
        const __m128i e23 = _mm_loadu_si128((const __m128i *)&binding[k + 2]); // l2 v2 l3 v3
        const __m128i l0l2v0v2 = _mm_unpacklo_epi32(e01, e23);
        const __m128i l1l3v1v3 = _mm_unpackhi_epi32(e01, e23);
        const __m128i limbs = _mm_unpacklo_epi32(l0l2v0v2, l1l3v1v3);    // l0 l1 l2 l3
        const __m128i vertices = _mm_unpackhi_epi32(l0l2v0v2, l1l3v1v3); // v0 v1 v2 v3
        const __m128i earlier = _mm_or_si128(_mm_slli_si128(limbs, 4), _mm_srli_si128(before, 12));
        bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmplt_epi32(limbs, zero), _mm_cmpgt_epi32(limbs, last_limb)));
        bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmplt_epi32(vertices, zero), _mm_cmpgt_epi32(vertices, last_vertex)));
        bad = _mm_or_si128(bad, _mm_cmplt_epi32(limbs, earlier));
        before = limbs;
    }
    broken = _mm_movemask_epi8(bad) != 0;
    if (k > 0) previous = binding[k - 1].limb;
#endif
    for (; k < count; k++) {
        const int32_t LimbNo = binding[k].limb;
        broken |= ((uint32_t)LimbNo >= (uint32_t)limb_count) | ((uint32_t)binding[k].vertex >= (uint32_t)count) |
                  (LimbNo < previous);
        previous = LimbNo;
    }
    return broken;
}

// The cylindrical coordinates of the vertices of binding entries k to
// end - 1 about the limb with start S and axes X, Y, Z, stored at the same
// entries. Four entries at a
// time where SSE2 is there, with the same operations in the same order as
// the loop for the rest, so both give the same bits.
void skel_cylinder_coordinates(SkelTransform *sktr, const RealTransform *retr, const VertLimb *binding, int32_t k,
                               int32_t end, Vec3 S, Vec3 X, Vec3 Y, Vec3 Z)
{
    const Vertex *stored = retr->real->VertexList;
#if defined(TALVO_SKEL_SSE2)
    const __m128 Sx = _mm_set1_ps(S.x), Sy = _mm_set1_ps(S.y), Sz = _mm_set1_ps(S.z);
    const __m128 Xx = _mm_set1_ps(X.x), Xy = _mm_set1_ps(X.y), Xz = _mm_set1_ps(X.z);
    const __m128 Yx = _mm_set1_ps(Y.x), Yy = _mm_set1_ps(Y.y), Yz = _mm_set1_ps(Y.z);
    const __m128 Zx = _mm_set1_ps(Z.x), Zy = _mm_set1_ps(Z.y), Zz = _mm_set1_ps(Z.z);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1), sign = _mm_set1_ps(-0.0f);
    const __m128i steps = _mm_set_epi32(3, 2, 1, 0);
    for (; k + 4 <= end; k += 4) {
        // l0 v0 l1 v1 | l2 v2 l3 v3 -> v0 v1 v2 v3
        const __m128i e01 = _mm_loadu_si128((const __m128i *)&binding[k]);
        const __m128i e23 = _mm_loadu_si128((const __m128i *)&binding[k + 2]);
        const __m128i no = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(e01), _mm_castsi128_ps(e23), _MM_SHUFFLE(3, 1, 3, 1)));
        const int32_t first = _mm_cvtsi128_si32(no);
        __m128 Px, Py, Pz;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(no, _mm_add_epi32(_mm_set1_epi32(first), steps))) == 0xFFFF) {
            // Four consecutive vertices: x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3.
            const __m128i *in = (const __m128i *)&stored[first];
            const __m128 r0 = _mm_cvtepi32_ps(_mm_loadu_si128(in));
            const __m128 r1 = _mm_cvtepi32_ps(_mm_loadu_si128(in + 1));
            const __m128 r2 = _mm_cvtepi32_ps(_mm_loadu_si128(in + 2));
            const __m128 x2y2z2x3 = _mm_shuffle_ps(r1, r2, _MM_SHUFFLE(1, 0, 3, 2));
            const __m128 y0z0y1y1 = _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(0, 0, 2, 1));
            const __m128 y2y2y3y3 = _mm_shuffle_ps(r1, r2, _MM_SHUFFLE(2, 2, 3, 3));
            const __m128 z0z0z1z1 = _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(1, 1, 2, 2));
            const __m128 z2z2z3z3 = _mm_shuffle_ps(r2, r2, _MM_SHUFFLE(3, 3, 0, 0));
            Px = _mm_shuffle_ps(r0, x2y2z2x3, _MM_SHUFFLE(3, 0, 3, 0));
            Py = _mm_shuffle_ps(y0z0y1y1, y2y2y3y3, _MM_SHUFFLE(2, 0, 2, 0));
            Pz = _mm_shuffle_ps(z0z0z1z1, z2z2z3z3, _MM_SHUFFLE(2, 0, 2, 0));
        } else {
            float p[3][4];
            for (int j = 0; j < 4; j++) {
                const Vertex &v = stored[binding[k + j].vertex];
                p[0][j] = (float)v.x;
                p[1][j] = (float)v.y;
                p[2][j] = (float)v.z;
            }
            Px = _mm_loadu_ps(p[0]);
            Py = _mm_loadu_ps(p[1]);
            Pz = _mm_loadu_ps(p[2]);
        }
        const __m128 dx = _mm_sub_ps(Px, Sx), dy = _mm_sub_ps(Py, Sy), dz = _mm_sub_ps(Pz, Sz);
        const __m128 U = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, Yx), _mm_mul_ps(dy, Yy)), _mm_mul_ps(dz, Yz));
        const __m128 nx = _mm_sub_ps(_mm_add_ps(Sx, _mm_mul_ps(U, Yx)), Px);
        const __m128 ny = _mm_sub_ps(_mm_add_ps(Sy, _mm_mul_ps(U, Yy)), Py);
        const __m128 nz = _mm_sub_ps(_mm_add_ps(Sz, _mm_mul_ps(U, Yz)), Pz);
        const __m128 V =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz)));
        const __m128 nX = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, Xx), _mm_mul_ps(ny, Xy)), _mm_mul_ps(nz, Xz));
        const __m128 nZ = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, Zx), _mm_mul_ps(ny, Zy)), _mm_mul_ps(nz, Zz));
        const __m128 off_axis = _mm_cmpgt_ps(V, zero);
        const __m128 c = _mm_div_ps(_mm_xor_ps(nX, sign), V);
        const __m128 s = _mm_div_ps(nZ, V);
        _mm_storeu_ps(sktr->CosList + k, _mm_or_ps(_mm_and_ps(off_axis, c), _mm_andnot_ps(off_axis, one)));
        _mm_storeu_ps(sktr->SinList + k, _mm_and_ps(off_axis, s));
        _mm_storeu_ps(sktr->ULenList + k, U);
        _mm_storeu_ps(sktr->VLenList + k, V);
        _mm_storeu_si128((__m128i *)(sktr->VertNoList + k), no);
    }
#endif
    for (; k < end; k++) {
        const int32_t VertexNo = binding[k].vertex;
        const Vec3 P = {(float)stored[VertexNo].x, (float)stored[VertexNo].y, (float)stored[VertexNo].z};
        const Vec3 d = {P.x - S.x, P.y - S.y, P.z - S.z};
        const float U = d.x * Y.x + d.y * Y.y + d.z * Y.z;
        // From the vertex to its foot point F = S + U Y on the axis.
        const Vec3 n = {S.x + U * Y.x - P.x, S.y + U * Y.y - P.y, S.z + U * Y.z - P.z};
        const float V = sqrtf(n.x * n.x + n.y * n.y + n.z * n.z);
        if (V > 0) {
            sktr->CosList[k] = -(n.x * X.x + n.y * X.y + n.z * X.z) / V;
            sktr->SinList[k] = (n.x * Z.x + n.y * Z.y + n.z * Z.z) / V;
        } else {
            // On the axis the angle is arbitrary; any finite one rebuilds
            // the vertex at its foot point.
            sktr->CosList[k] = 1;
            sktr->SinList[k] = 0;
        }
        sktr->ULenList[k] = U;
        sktr->VLenList[k] = V;
        sktr->VertNoList[k] = VertexNo;
    }
}

// The rotation of X about the unit axis N = Y / |Y| by the angle (c, s) is
//   w = c X + s (N x X) + (1 - c)(N . X) N = c A + s B + D
// with D = (N . X) N, A = X - D and B = N x X, the same for every vertex of
// the limb; the vertex is then S + U Y + V w. This is the product of X with
// mat3_from_axis_cos_sin(c, s, Y), which also leaves X unturned about a zero
// axis (A = B = 0, D = X).
LimbFrame skel_limb_frame(Vec3 S, Vec3 X, Vec3 Y)
{
    LimbFrame f;
    f.S = S;
    f.Y = Y;
    const float length = sqrtf(Y.x * Y.x + Y.y * Y.y + Y.z * Y.z);
    if (length == 0) {
        f.A = {0, 0, 0};
        f.B = {0, 0, 0};
        f.D = X;
        return f;
    }
    const Vec3 N = {Y.x / length, Y.y / length, Y.z / length};
    const float along = N.x * X.x + N.y * X.y + N.z * X.z;
    f.D = {along * N.x, along * N.y, along * N.z};
    f.A = {X.x - f.D.x, X.y - f.D.y, X.z - f.D.z};
    f.B = {N.y * X.z - N.z * X.y, N.z * X.x - N.x * X.z, N.x * X.y - N.y * X.x};
    return f;
}

// Rebuilds the vertices of per-vertex entries k to end - 1 in frame f. The
// entries are read front to back; four at a time where SSE2 is there, and
// four vertices of consecutive numbers are written as one block.
void skel_rebuild_vertices(const SkelTransform *sktr, Vec3 *out, int32_t k, int32_t end, const LimbFrame &f)
{
    const float *cos_list = sktr->CosList;
    const float *sin_list = sktr->SinList;
    const float *u_list = sktr->ULenList;
    const float *v_list = sktr->VLenList;
    const int32_t *vertex_no = sktr->VertNoList;
#if defined(TALVO_SKEL_SSE2)
    const __m128 Sx = _mm_set1_ps(f.S.x), Sy = _mm_set1_ps(f.S.y), Sz = _mm_set1_ps(f.S.z);
    const __m128 Yx = _mm_set1_ps(f.Y.x), Yy = _mm_set1_ps(f.Y.y), Yz = _mm_set1_ps(f.Y.z);
    const __m128 Ax = _mm_set1_ps(f.A.x), Ay = _mm_set1_ps(f.A.y), Az = _mm_set1_ps(f.A.z);
    const __m128 Bx = _mm_set1_ps(f.B.x), By = _mm_set1_ps(f.B.y), Bz = _mm_set1_ps(f.B.z);
    const __m128 Dx = _mm_set1_ps(f.D.x), Dy = _mm_set1_ps(f.D.y), Dz = _mm_set1_ps(f.D.z);
    const __m128i steps = _mm_set_epi32(3, 2, 1, 0);
    for (; k + 4 <= end; k += 4) {
        const __m128 c = _mm_loadu_ps(cos_list + k);
        const __m128 s = _mm_loadu_ps(sin_list + k);
        const __m128 u = _mm_loadu_ps(u_list + k);
        const __m128 v = _mm_loadu_ps(v_list + k);
        const __m128 ox = _mm_add_ps(_mm_add_ps(Sx, _mm_mul_ps(u, Yx)),
                                     _mm_mul_ps(v, _mm_add_ps(_mm_add_ps(_mm_mul_ps(c, Ax), _mm_mul_ps(s, Bx)), Dx)));
        const __m128 oy = _mm_add_ps(_mm_add_ps(Sy, _mm_mul_ps(u, Yy)),
                                     _mm_mul_ps(v, _mm_add_ps(_mm_add_ps(_mm_mul_ps(c, Ay), _mm_mul_ps(s, By)), Dy)));
        const __m128 oz = _mm_add_ps(_mm_add_ps(Sz, _mm_mul_ps(u, Yz)),
                                     _mm_mul_ps(v, _mm_add_ps(_mm_add_ps(_mm_mul_ps(c, Az), _mm_mul_ps(s, Bz)), Dz)));
        // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3
        const __m128 xy01 = _mm_unpacklo_ps(ox, oy);
        const __m128 xy23 = _mm_unpackhi_ps(ox, oy);
        const __m128 z0x1 = _mm_shuffle_ps(oz, ox, _MM_SHUFFLE(1, 1, 0, 0));
        const __m128 y1z1 = _mm_shuffle_ps(oy, oz, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 x3y3z2z3 = _mm_shuffle_ps(xy23, oz, _MM_SHUFFLE(3, 2, 3, 2));
        const __m128 r0 = _mm_shuffle_ps(xy01, z0x1, _MM_SHUFFLE(2, 0, 1, 0));
        const __m128 r1 = _mm_shuffle_ps(y1z1, xy23, _MM_SHUFFLE(1, 0, 2, 0));
        const __m128 r2 = _mm_shuffle_ps(x3y3z2z3, x3y3z2z3, _MM_SHUFFLE(3, 1, 0, 2));

        const __m128i numbers = _mm_loadu_si128((const __m128i *)(vertex_no + k));
        const int32_t first = vertex_no[k];
        const __m128i run = _mm_add_epi32(_mm_set1_epi32(first), steps);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(numbers, run)) == 0xFFFF) {
            float *block = &out[first].x;
            _mm_storeu_ps(block, r0);
            _mm_storeu_ps(block + 4, r1);
            _mm_storeu_ps(block + 8, r2);
        } else {
            float block[12];
            _mm_storeu_ps(block, r0);
            _mm_storeu_ps(block + 4, r1);
            _mm_storeu_ps(block + 8, r2);
            for (int j = 0; j < 4; j++) out[vertex_no[k + j]] = {block[3 * j], block[3 * j + 1], block[3 * j + 2]};
        }
    }
#endif
    for (; k < end; k++) {
        const float c = cos_list[k], s = sin_list[k], U = u_list[k], V = v_list[k];
        const Vec3 w = {c * f.A.x + s * f.B.x + f.D.x, c * f.A.y + s * f.B.y + f.D.y, c * f.A.z + s * f.B.z + f.D.z};
        out[vertex_no[k]] = {f.S.x + U * f.Y.x + V * w.x, f.S.y + U * f.Y.y + V * w.y, f.S.z + U * f.Y.z + V * w.z};
    }
}

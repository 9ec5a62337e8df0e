// The demo character: skeleton, mesh, textures and motions.
#include "write/demo_figure.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>

#include "lib/palette.h"
#include "rig/dmath.h"
#include "rig/dskel.h"

static DVec3 d3(double x, double y, double z)
{
    return DVec3{x, y, z};
}

// ---------------------------------------------------------------------------
// The skeleton. Model units are millimetres; the hips sit at the origin, the
// soles at z = -960 and the top of the head near z = 810. Spine, neck and
// head limbs point up (+z) with their local Z forward (-y); arms and legs
// point down with their local Z backward (+y); feet point forward with their
// local Z down. Every local X is the model's +x, the figure's left.

struct LimbDef {
    const char *name;
    int parent;
    int length;
    int offset[3]; // in the parent's frame
    double rest_x; // rest rotation about X relative to the parent, degrees
};

static const LimbDef limb_defs[DEMO_LIMB_COUNT] = {
    {"hips", -1, 0, {0, 0, 0}, 0},
    {"spine", DEMO_HIPS, 220, {0, 0, 0}, 90},
    {"chest", DEMO_SPINE, 260, {0, 0, 0}, 0},
    {"neck", DEMO_CHEST, 90, {0, 0, 0}, 0},
    {"head", DEMO_NECK, 220, {0, 0, 0}, 0},
    {"l_uparm", DEMO_CHEST, 290, {190, -40, 0}, 180},
    {"l_forarm", DEMO_L_UPPER_ARM, 260, {0, 0, 0}, 0},
    {"l_hand", DEMO_L_FOREARM, 170, {0, 0, 0}, 0},
    {"r_uparm", DEMO_CHEST, 290, {-190, -40, 0}, 180},
    {"r_forarm", DEMO_R_UPPER_ARM, 260, {0, 0, 0}, 0},
    {"r_hand", DEMO_R_FOREARM, 170, {0, 0, 0}, 0},
    {"l_thigh", DEMO_HIPS, 420, {95, 0, -50}, -90},
    {"l_shin", DEMO_L_THIGH, 420, {0, 0, 0}, 0},
    {"l_foot", DEMO_L_SHIN, 190, {0, 0, 0}, -90},
    {"r_thigh", DEMO_HIPS, 420, {-95, 0, -50}, -90},
    {"r_shin", DEMO_R_THIGH, 420, {0, 0, 0}, 0},
    {"r_foot", DEMO_R_SHIN, 190, {0, 0, 0}, -90},
};

// A limb's rest frame in model coordinates, as the viewer places it
// (rig/dskel.h), with its three axes.
struct Frame {
    DVec3 S, E, X, Y, Z;
};

static void rest_frames(const std::vector<Limb> &limbs, Frame *frames)
{
    std::vector<DSkelFrame> placed(limbs.size());
    dskel_rest_frames(limbs.data(), (int32_t)limbs.size(), placed.data());
    for (size_t i = 0; i < limbs.size(); i++) {
        const DSkelFrame &p = placed[i];
        frames[i] = Frame{p.start, p.end, dquat_rotate(p.rotation, d3(1, 0, 0)), dquat_rotate(p.rotation, d3(0, 1, 0)),
                          dquat_rotate(p.rotation, d3(0, 0, 1))};
    }
}

static void build_skeleton(std::vector<Limb> *limbs)
{
    limbs->clear();
    for (const LimbDef &d : limb_defs) {
        Limb l = make_limb(d.parent, d.length, d.offset[0], d.offset[1], d.offset[2]);
        snprintf((char *)l.Unused, sizeof l.Unused, "%s", d.name);
        limb_skel_angle(&l, dskel_angle_byte(d.rest_x), 0, 0);
        limbs->push_back(l);
    }
}

// ---------------------------------------------------------------------------
// Textures. Palette ramps: greys 128-159, browns 160-191, greens 192-207,
// reds 224-239, blue-greens 240-254; 255 is transparent.

enum { TEX_FACE, TEX_HAIR, TEX_SHIRT, TEX_TROUSERS, TEX_SKIN, TEX_SHOE, TEX_COUNT };

static const uint8_t SKIN_TONE = 186;

// A small deterministic noise so that surfaces are not flat single colours.
static unsigned noise(unsigned x, unsigned y, unsigned seed)
{
    unsigned h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

static TextureRecord texture(const char *name, int w, int h)
{
    TextureRecord t;
    t.name = name;
    t.width = (int16_t)w;
    t.height = (int16_t)h;
    t.bitmap.assign((size_t)w * h, 0);
    return t;
}

static void put(TextureRecord &t, int x, int y, uint8_t index)
{
    if (x >= 0 && y >= 0 && x < t.width && y < t.height) t.bitmap[(size_t)y * t.width + x] = index;
}

static bool in_ellipse(double x, double y, double cx, double cy, double rx, double ry)
{
    double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

// 40 x 48, its sides not powers of two: forehead at row 0, chin at row 47;
// column 0 is the figure's right (the viewer's left).
static TextureRecord face_texture()
{
    TextureRecord t = texture("face", 40, 48);
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 40; x++) {
            uint8_t c = SKIN_TONE - (noise(x, y, 1) % 3 == 0);
            if (x < 3 || x > 36) c = SKIN_TONE - 3;                   // shaded sides
            if (in_ellipse(x, y, 8, 31, 3.5, 2.5) || in_ellipse(x, y, 31, 31, 3.5, 2.5)) c = 233; // cheeks
            put(t, x, y, c);
        }
    for (int side = 0; side < 2; side++) {
        int cx = side ? 28 : 11;
        for (int x = cx - 6; x <= cx + 6; x++) put(t, x, 15 - (abs(x - cx) < 4), 163); // brows
        for (int x = cx - 6; x <= cx + 6; x++) put(t, x, 14 - (abs(x - cx) < 4), 164);
        for (int y = 17; y <= 23; y++)
            for (int x = cx - 6; x <= cx + 6; x++) {
                if (!in_ellipse(x, y, cx, 20, 5.6, 2.6)) continue;
                uint8_t c = 157; // white of the eye
                if (in_ellipse(x, y, cx + (side ? -1 : 1), 20, 2.2, 2.2)) c = 244; // iris
                if (in_ellipse(x, y, cx + (side ? -1 : 1), 20, 1.0, 1.0)) c = 129; // pupil
                put(t, x, y, c);
            }
        for (int x = cx - 6; x <= cx + 6; x++) put(t, x, 17 + (abs(x - cx) > 4), 172); // lid line
    }
    for (int y = 20; y <= 31; y++) put(t, 21, y, SKIN_TONE - 4); // nose ridge shadow
    for (int x = 16; x <= 23; x++) put(t, x, 32, SKIN_TONE - 5);
    put(t, 17, 31, 170);
    put(t, 22, 31, 170);
    for (int x = 13; x <= 26; x++) {
        int dy = (x < 15 || x > 24) ? 0 : 1;
        put(t, x, 37 + dy, 228); // lips
        put(t, x, 38 + dy, 226);
        if (x > 14 && x < 25) put(t, x, 39 + dy, 230);
    }
    return t;
}

// 32 x 32 hair for the cap around the skull: u 0 at the back of the head, 16
// at the front; row 0 at the crown. Over the forehead the lowest rows are a
// jagged fringe whose gaps are transparent.
static TextureRecord hair_texture()
{
    TextureRecord t = texture("hair", 32, 32);
    for (int x = 0; x < 32; x++) {
        int front = abs(x - 16) < 10;
        int cut = 32;
        if (front) cut = 25 + (int)(noise(x, 0, 7) % 7); // where this strand ends
        for (int y = 0; y < 32; y++) {
            uint8_t c = 164 + (noise(x / 2, y / 6, 3) % 4);
            if ((x + y / 3) % 5 == 0) c = 163;
            put(t, x, y, y >= cut ? PALETTE_TRANSPARENT : c);
        }
    }
    return t;
}

// 48 x 40 striped shirt: u around the body from the back, v from the collar.
static TextureRecord shirt_texture()
{
    TextureRecord t = texture("shirt", 48, 40);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 48; x++) {
            uint8_t c = (y / 4) % 2 ? 231 : 234;
            if (noise(x, y, 5) % 7 == 0) c -= 1;
            if (x == 24 && y > 2) c = 158;                          // button strip at the front
            if (x == 24 && y % 6 == 3) c = 150;                     // buttons
            if (y < 2 && abs(x - 24) < 8) c = 156;                  // collar
            put(t, x, y, c);
        }
    return t;
}

// 32 x 64 trousers: thighs from row 0, shins down to the hem at row 63.
static TextureRecord trousers_texture()
{
    TextureRecord t = texture("trousers", 32, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 32; x++) {
            uint8_t c = 244 + (noise(x, y, 9) % 3 == 0) - (noise(x, y, 11) % 5 == 0);
            if (x == 0 || x == 31 || x == 16) c = 242; // seams
            if (y >= 61) c = 247;                      // hem
            put(t, x, y, c);
        }
    return t;
}

static TextureRecord skin_texture()
{
    TextureRecord t = texture("skin", 16, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) put(t, x, y, SKIN_TONE - (noise(x, y, 13) % 4 == 0));
    return t;
}

// 16 x 16 leather, wrapped around the foot from the middle of the sole.
static TextureRecord shoe_texture()
{
    TextureRecord t = texture("shoe", 16, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            uint8_t c = 162 + (noise(x, y, 17) % 5 == 0);
            if (x < 3 || x > 12) c = 133; // sole
            if (x == 8 && y % 3 == 0) c = 166;
            put(t, x, y, c);
        }
    return t;
}

// ---------------------------------------------------------------------------
// The mesh: tubes of rings around an axis, their quads and end caps.

struct Mesh {
    ShapeRecords *real;
    std::vector<int16_t> *skin;
    const Frame *frames;
    int detail; // subdivision of rings and segments
};

// A ring of a tube, in the tube's frame: at u along the axis, an ellipse of
// radii rx (along X) and rz (along Z) centred at (cx, cz).
struct Ring {
    double u, rx, rz, cx, cz;
};

struct Grid {
    int rows, segs;
    std::vector<int> index;  // rows x segs vertex numbers
    std::vector<double> u;   // per row
    double u0, u1;           // the tube's first and last u
    int vertex_at(int row, int seg) const { return index[(size_t)row * segs + seg % segs]; }
};

static Vertex rounded(DVec3 p)
{
    return Vertex{(int32_t)lround(p.x), (int32_t)lround(p.y), (int32_t)lround(p.z)};
}

// Adds a vertex bound to limb; a point within a unit of the limb's axis
// (where its angle about the axis would be undefined) is moved off it.
static int add_vertex(Mesh &m, int limb, DVec3 p)
{
    const Frame &f = m.frames[limb];
    Vertex v = rounded(p);
    DVec3 q = dvec3_sub(d3(v.x, v.y, v.z), f.S);
    DVec3 off = dvec3_sub(q, dvec3_scale(f.Y, dvec3_dot(q, f.Y)));
    if (dvec3_dot(off, off) < 1.0) v = rounded(dvec3_add(p, dvec3_scale(f.X, 2.0)));
    m.real->vertices.push_back(v);
    m.skin->push_back((int16_t)limb);
    return (int)m.real->vertices.size() - 1;
}

// A tube bound to limb around the axis of frame (which need not be the
// limb's own). Segment 0 lies at angle a0 about the axis (0 along X, 90 along
// Z); rings are subdivided m.detail times.
static Grid tube(Mesh &m, int limb, const Frame &frame, const std::vector<Ring> &rings, int segs, double a0)
{
    Grid g;
    g.segs = segs * m.detail;
    std::vector<Ring> fine;
    for (size_t r = 0; r + 1 < rings.size(); r++)
        for (int s = 0; s < m.detail; s++) {
            double t = (double)s / m.detail;
            const Ring &a = rings[r], &b = rings[r + 1];
            fine.push_back(Ring{a.u + (b.u - a.u) * t, a.rx + (b.rx - a.rx) * t, a.rz + (b.rz - a.rz) * t,
                                a.cx + (b.cx - a.cx) * t, a.cz + (b.cz - a.cz) * t});
        }
    fine.push_back(rings.back());
    g.rows = (int)fine.size();
    g.u0 = fine.front().u;
    g.u1 = fine.back().u;
    for (const Ring &r : fine) {
        g.u.push_back(r.u);
        for (int k = 0; k < g.segs; k++) {
            double a = (a0 + 360.0 * k / g.segs) * M_PI / 180.0;
            DVec3 p = dvec3_add(frame.S, dvec3_scale(frame.Y, r.u));
            p = dvec3_add(p, dvec3_scale(frame.X, r.cx + r.rx * cos(a)));
            p = dvec3_add(p, dvec3_scale(frame.Z, r.cz + r.rz * sin(a)));
            g.index.push_back(add_vertex(m, limb, p));
        }
    }
    return g;
}

// Texture of one quad: texture number (-1 untextured) and the (u, v) of its
// corners (row j, seg k), (j, k + 1), (j + 1, k + 1), (j + 1, k).
typedef std::function<int(const Grid &g, int j, int k, TexCoord uv[4])> QuadPaint;

static TexCoord texel(double u, double v)
{
    return TexCoord{(int16_t)lround(u), (int16_t)lround(v)};
}

// Wraps a texture once around the tube (u0..u1 around, v0..v1 along the axis).
static QuadPaint wrap(int tex, double u0, double u1, double v0, double v1)
{
    return [=](const Grid &g, int j, int k, TexCoord uv[4]) {
        double ua = u0 + (u1 - u0) * k / g.segs, ub = u0 + (u1 - u0) * (k + 1) / g.segs;
        double va = v0 + (v1 - v0) * (g.u[j] - g.u0) / (g.u1 - g.u0);
        double vb = v0 + (v1 - v0) * (g.u[j + 1] - g.u0) / (g.u1 - g.u0);
        uv[0] = texel(ua, va);
        uv[1] = texel(ub, va);
        uv[2] = texel(ub, vb);
        uv[3] = texel(ua, vb);
        return tex;
    };
}

// The quads of the tube, each ring from the last segment to the first: so
// each quad's corners 1 and 2 are the previous quad's corners 0 and 3, the
// order in which the viewer draws quads as strips.
static void quads(Mesh &m, const Grid &g, const QuadPaint &paint)
{
    for (int j = 0; j + 1 < g.rows; j++)
        for (int k = g.segs - 1; k >= 0; k--) {
            int c[4] = {g.vertex_at(j, k), g.vertex_at(j, k + 1), g.vertex_at(j + 1, k + 1), g.vertex_at(j + 1, k)};
            TexCoord uv[4];
            int tex = paint(g, j, k, uv);
            int face = (int)m.real->quads.size();
            m.real->quads.push_back(quad_face(c[0], c[1], c[2], c[3]));
            if (tex >= 0) m.real->quad_maps.push_back(quad_map(face, tex, uv[0], uv[1], uv[2], uv[3]));
        }
}

// Closes ring row with a fan of triangles in the colour of texel (u, v) of
// tex, or untextured when tex is -1.
static void cap(Mesh &m, const Grid &g, int row, int tex, int u, int v)
{
    for (int k = 1; k + 1 < g.segs; k++) {
        int face = (int)m.real->tris.size();
        m.real->tris.push_back(tris_face(g.vertex_at(row, 0), g.vertex_at(row, k), g.vertex_at(row, k + 1)));
        TexCoord c = texel(u + 0.5, v + 0.5);
        if (tex >= 0) m.real->tris_maps.push_back(tris_map(face, tex, c, c, c));
    }
}

// Model position of a grid vertex.
static DVec3 at(const Mesh &m, const Grid &g, int j, int k)
{
    const Vertex &v = m.real->vertices[g.vertex_at(j, k)];
    return d3(v.x, v.y, v.z);
}

// The head: the face drawn on its front by a flat projection, hair on the
// crown and back, skin on the sides.
static const double FACE_TOP = 765, FACE_BOTTOM = 590, FACE_HALF_WIDTH = 80;

static int head_paint(const Mesh &m, const Grid &g, int j, int k, TexCoord uv[4])
{
    DVec3 p[4] = {at(m, g, j, k), at(m, g, j, k + 1), at(m, g, j + 1, k + 1), at(m, g, j + 1, k)};
    DVec3 c = dvec3_scale(dvec3_add(dvec3_add(p[0], p[1]), dvec3_add(p[2], p[3])), 0.25);
    if (c.z < FACE_TOP - 10 && c.y < -35) {
        for (int i = 0; i < 4; i++) {
            double u = (p[i].x + FACE_HALF_WIDTH) / (2 * FACE_HALF_WIDTH) * 40;
            double v = (FACE_TOP - p[i].z) / (FACE_TOP - FACE_BOTTOM) * 48;
            uv[i] = texel(std::min(40.0, std::max(0.0, u)), std::min(48.0, std::max(0.0, v)));
        }
        return TEX_FACE;
    }
    bool hair = c.z >= FACE_TOP - 10 || (c.y > 30 && c.z > 640);
    return wrap(hair ? TEX_HAIR : TEX_SKIN, 0, hair ? 32 : 16, hair ? 2 : 0, hair ? 18 : 16)(g, j, k, uv);
}

// Head radii at u along the head limb (0 at the neck joint, 235 at the crown).
static Ring head_ring(double u, double grow)
{
    double s = (u - 115) / 120;
    double r = sqrt(std::max(0.0, 1 - s * s));
    double jaw = s < 0 ? 0.82 + 0.18 * (1 + s) : 1.0;
    return Ring{u, 86 * r * jaw + grow, 100 * r * (0.9 + 0.1 * jaw) + grow, 0, s < 0.3 ? 8 : 8 * (1 - (s - 0.3) / 0.7)};
}

static void build_mesh(Mesh &m)
{
    const Frame *F = m.frames;
    ShapeRecords &real = *m.real;
    // A frame standing up at the hips, for the pelvis (the hips limb itself
    // points along +y and has no length).
    Frame up = F[DEMO_SPINE];
    up.S = d3(0, 0, 0);

    // Hair first: where its fringe is transparent it still hides whatever is
    // drawn after it unless the alpha test discards those texels.
    {
        std::vector<Ring> rings;
        for (double u : {150.0, 175.0, 200.0, 220.0, 233.0, 241.0}) rings.push_back(head_ring(std::min(u, 233.0), 9));
        rings.back().u = 243;
        rings.back().rx = rings.back().rz = 20;
        Grid g = tube(m, DEMO_HEAD, F[DEMO_HEAD], rings, 14, 270);
        quads(m, g, wrap(TEX_HAIR, 0, 32, 32, 0));
        cap(m, g, g.rows - 1, TEX_HAIR, 5, 1);
    }
    {
        std::vector<Ring> rings;
        for (double u : {-5.0, 8.0, 25.0, 50.0, 80.0, 110.0, 140.0, 170.0, 195.0, 215.0, 228.0, 234.0})
            rings.push_back(head_ring(u, 0));
        // The bottom ring sits inside the neck. The head's outline closes to
        // a point there, and a ring of one point would fold its quads and its
        // cap into triangles of no area; a small ring keeps them flat faces.
        rings.front().rx = 24;
        rings.front().rz = 28;
        Grid g = tube(m, DEMO_HEAD, F[DEMO_HEAD], rings, 14, 270);
        quads(m, g, [&m](const Grid &gg, int j, int k, TexCoord uv[4]) { return head_paint(m, gg, j, k, uv); });
        cap(m, g, 0, TEX_SKIN, 8, 8);
        cap(m, g, g.rows - 1, TEX_HAIR, 5, 2);
    }
    {
        Grid g = tube(m, DEMO_NECK, F[DEMO_NECK], {{-30, 44, 44, 0, 0}, {50, 41, 41, 0, 4}, {110, 44, 46, 0, 8}}, 10,
                      270);
        quads(m, g, wrap(TEX_SKIN, 0, 16, 0, 16));
    }
    {
        Grid g = tube(m, DEMO_CHEST, F[DEMO_CHEST],
                      {{-20, 160, 104, 0, 4},
                       {80, 172, 110, 0, 6},
                       {180, 182, 108, 0, 4},
                       {235, 170, 96, 0, 0},
                       {262, 118, 72, 0, 0},
                       {276, 58, 50, 0, 0}},
                      16, 270);
        quads(m, g, wrap(TEX_SHIRT, 0, 48, 20, 0));
        cap(m, g, g.rows - 1, TEX_SHIRT, 5, 6);
    }
    {
        Grid g = tube(m, DEMO_SPINE, F[DEMO_SPINE],
                      {{-30, 146, 90, 0, 0}, {60, 148, 102, 0, 8}, {140, 152, 104, 0, 8}, {230, 162, 106, 0, 4}}, 16,
                      270);
        quads(m, g, wrap(TEX_SHIRT, 0, 48, 40, 20));
    }
    {
        Grid g = tube(m, DEMO_HIPS, up,
                      {{-140, 158, 98, 0, 0}, {-90, 170, 104, 0, 0}, {-20, 168, 102, 0, 0}, {8, 169, 104, 0, 0},
                       {38, 165, 103, 0, 0}, {45, 160, 101, 0, 0}},
                      16, 270);
        // The belt is left untextured, so it is drawn black, with a white
        // stitch line along each edge.
        QuadPaint cloth = wrap(TEX_TROUSERS, 0, 32, 10, 0);
        quads(m, g, [&](const Grid &gg, int j, int k, TexCoord uv[4]) {
            double u = (gg.u[j] + gg.u[j + 1]) / 2;
            return u > 8 && u < 38 ? -1 : cloth(gg, j, k, uv);
        });
        cap(m, g, 0, TEX_TROUSERS, 5, 10);
        int n = 24;
        for (double z : {12.0, 34.0}) {
            int first = (int)real.vertices.size();
            for (int k = 0; k < n; k++) {
                double a = 2 * M_PI * (k + 0.5) / n;
                add_vertex(m, DEMO_HIPS, d3(172 * cos(a), 107 * sin(a), z));
            }
            for (int k = 0; k < n; k++) real.lines.push_back(line_face(first + k, first + (k + 1) % n));
        }
    }
    for (int side = 0; side < 2; side++) {
        int upper = side ? DEMO_R_UPPER_ARM : DEMO_L_UPPER_ARM;
        Grid g = tube(m, upper, F[upper],
                      {{-45, 40, 40, 0, 0}, {-15, 52, 50, 0, 0}, {100, 50, 48, 0, 0}, {150, 48, 46, 0, 0},
                       {200, 44, 42, 0, 0}, {300, 40, 38, 0, 0}},
                      10, 90);
        // Short sleeves: shirt down to the middle of the upper arm.
        QuadPaint sleeve = wrap(TEX_SHIRT, 0, 20, 2, 30), arm = wrap(TEX_SKIN, 0, 16, 0, 16);
        quads(m, g, [&](const Grid &gg, int j, int k, TexCoord uv[4]) {
            return gg.u[j] < 150 ? sleeve(gg, j, k, uv) : arm(gg, j, k, uv);
        });
        cap(m, g, 0, TEX_SHIRT, 5, 6);
        Grid f = tube(m, upper + 1, F[upper + 1], {{-15, 38, 38, 0, 0}, {60, 40, 37, 0, 0}, {200, 33, 30, 0, 0},
                                                   {265, 30, 27, 0, 0}},
                      10, 90);
        quads(m, f, wrap(TEX_SKIN, 0, 16, 0, 16));
        Grid h = tube(m, upper + 2, F[upper + 2], {{-15, 20, 32, 0, 0}, {40, 22, 42, 0, 0}, {120, 20, 44, 0, 0},
                                                   {170, 14, 34, 0, 0}, {185, 9, 20, 0, 0}},
                      10, 90);
        quads(m, h, wrap(TEX_SKIN, 0, 16, 0, 16));
        cap(m, h, h.rows - 1, TEX_SKIN, 8, 8);
    }
    for (int side = 0; side < 2; side++) {
        int thigh = side ? DEMO_R_THIGH : DEMO_L_THIGH;
        Grid g = tube(m, thigh, F[thigh],
                      {{-40, 78, 80, 0, 0}, {20, 82, 84, 0, 0}, {200, 70, 72, 0, 0}, {400, 55, 57, 0, 0},
                       {440, 52, 54, 0, 0}},
                      12, 90);
        quads(m, g, wrap(TEX_TROUSERS, 0, 32, 0, 32));
        Grid s = tube(m, thigh + 1, F[thigh + 1],
                      {{-20, 54, 56, 0, 0}, {100, 52, 60, 0, 4}, {300, 42, 44, 0, 0}, {420, 42, 44, 0, 0},
                       {445, 44, 46, 0, 0}},
                      12, 90);
        quads(m, s, wrap(TEX_TROUSERS, 0, 32, 32, 64));
        // Shoes, with white laces across the top.
        Grid f = tube(m, thigh + 2, F[thigh + 2],
                      {{-65, 36, 30, 0, 30}, {-35, 48, 42, 0, 28}, {100, 50, 40, 0, 30}, {180, 42, 30, 0, 38},
                       {205, 28, 18, 0, 42}},
                      12, 90);
        quads(m, f, wrap(TEX_SHOE, 0, 16, 0, 16));
        cap(m, f, 0, TEX_SHOE, 6, 6);
        cap(m, f, f.rows - 1, TEX_SHOE, 6, 6);
        const Frame &ff = F[thigh + 2];
        for (double u : {30.0, 60.0, 90.0}) {
            // The top of the shoe's cross-section at x = +-22 (local Z points down).
            double rz = 41, cz = 29, x = 22, rx = 49;
            double top = cz - rz * sqrt(1 - (x / rx) * (x / rx)) - 4;
            int a = add_vertex(m, thigh + 2, dvec3_add(ff.S, dvec3_add(dvec3_scale(ff.Y, u - 12), dvec3_add(dvec3_scale(ff.X, -x), dvec3_scale(ff.Z, top)))));
            int b = add_vertex(m, thigh + 2, dvec3_add(ff.S, dvec3_add(dvec3_scale(ff.Y, u + 12), dvec3_add(dvec3_scale(ff.X, x), dvec3_scale(ff.Z, top)))));
            real.lines.push_back(line_face(a, b));
        }
    }
}

// ---------------------------------------------------------------------------
// Motions: per pose and limb three angles (degrees about the limb's rest X,
// Y and Z; the limb turns about Y first, then X, then Z).
//
// Signs in the limbs' frames: spine, chest, neck and head bend forward with
// +X, turn to the figure's left with +Y and lean to its right with +Z. Arms
// and legs swing back with +X and forward with -X; the left ones move out to
// the side with -Z, the right ones with +Z. Knees bend with +X on the shin;
// toes point down with +X on the foot.

struct Pose {
    double a[DEMO_LIMB_COUNT][3] = {};
    void set(int limb, double x, double y, double z)
    {
        a[limb][0] = x;
        a[limb][1] = y;
        a[limb][2] = z;
    }
};

static MotionRecord motion(const char *name, int poses, const std::function<void(Pose &, double)> &pose_at)
{
    MotionRecord m = motion_record(name, DEMO_LIMB_COUNT, poses);
    for (int p = 0; p < poses; p++) {
        Pose pose;
        pose_at(pose, (double)p / poses);
        for (int l = 0; l < DEMO_LIMB_COUNT; l++)
            for (int k = 0; k < 3; k++) motion_angle(m, k, l, p) = dskel_angle_byte(pose.a[l][k]);
    }
    return m;
}

// 0 before t0, 1 after t1, a smooth ramp in between.
static double ramp(double t, double t0, double t1)
{
    double s = std::min(1.0, std::max(0.0, (t - t0) / (t1 - t0)));
    return s * s * (3 - 2 * s);
}

static const double TURN = 2 * M_PI;

// Calm idle: breathes, then the right hand comes up to the belly, scratches
// it for a while and goes back down.
static void stand_pose(Pose &p, double t)
{
    double e = ramp(t, 0.03, 0.27) * (1 - ramp(t, 0.72, 0.96));
    double scratch = sin(TURN * (t - 0.275) / 0.1) * ramp(t, 0.26, 0.32) * (1 - ramp(t, 0.64, 0.7)); // 4 poses a stroke
    double breath = sin(TURN * 2 * t);
    p.set(DEMO_CHEST, 1.5 * breath, 0, 0);
    p.set(DEMO_NECK, -1.5 * breath, 0, 0);
    p.set(DEMO_HEAD, 14 * e, -8 * e, 0);
    p.set(DEMO_L_UPPER_ARM, 0, 0, -3);
    p.set(DEMO_L_FOREARM, -6 - 2 * breath, 0, 0);
    p.set(DEMO_R_UPPER_ARM, 0, -55 * e, 25 * e + 3);
    p.set(DEMO_R_FOREARM, -6 - 94 * e + 5 * scratch, 0, 0);
    p.set(DEMO_R_HAND, -10 * e - 16 * scratch, 0, -40 * e);
    p.set(DEMO_L_THIGH, 0, 0, -2);
    p.set(DEMO_R_THIGH, 0, 0, 2);
}

// A walk on the spot: legs swing 25 degrees each way, the knee bends in the
// swing, the feet stay near level, the arms swing against the legs.
static void walk_pose(Pose &p, double t, double stride, double arms, double elbow, double lean)
{
    double f = TURN * t;
    for (int side = 0; side < 2; side++) {
        double phase = side ? f + M_PI : f;
        double swing = -stride * sin(phase);                       // thigh: forward is negative
        double knee = 6 + (stride * 2) * pow(std::max(0.0, cos(phase)), 1.5); // bends while swinging forward
        double foot = -(swing + knee) * 0.7 + 8 * sin(phase - 0.8);
        int thigh = side ? DEMO_R_THIGH : DEMO_L_THIGH;
        p.set(thigh, swing, 0, 0);
        p.set(thigh + 1, knee, 0, 0);
        p.set(thigh + 2, foot, 0, 0);
        int upper = side ? DEMO_R_UPPER_ARM : DEMO_L_UPPER_ARM;
        p.set(upper, arms * sin(phase), 0, side ? 4 : -4);
        p.set(upper + 1, -elbow - 0.2 * elbow * std::max(0.0, -sin(phase)), 0, 0);
    }
    p.set(DEMO_SPINE, lean, 0, 0);
    p.set(DEMO_CHEST, 0, 6 * sin(f), 0);
    p.set(DEMO_HIPS, 0, 0, -4 * sin(f));
    p.set(DEMO_HEAD, -lean * 0.6, -4 * sin(f), 0);
}

// The right arm goes up and out, the forearm waves from side to side three
// times, and the arm comes down again.
static void wave_pose(Pose &p, double t)
{
    double e = ramp(t, 0.0, 0.22) * (1 - ramp(t, 0.8, 1.0));
    double w = sin(TURN * 3 * (t - 0.22) / 0.58) * ramp(t, 0.2, 0.26) * (1 - ramp(t, 0.76, 0.8));
    p.set(DEMO_R_UPPER_ARM, -10 * e, 0, 3 + 92 * e);
    p.set(DEMO_R_FOREARM, -6 * (1 - e), 0, 85 * e + 28 * w);
    p.set(DEMO_R_HAND, 0, 80 * e, 12 * w * e); // palm to the front
    p.set(DEMO_CHEST, 0, 0, -5 * e);
    p.set(DEMO_HEAD, -4 * e, 0, 6 * e);
    p.set(DEMO_L_UPPER_ARM, 0, 0, -3);
    p.set(DEMO_L_FOREARM, -8, 0, 0);
}

// Jumping jacks: arms swing up over the head and legs spread on every beat.
static void jump_pose(Pose &p, double t)
{
    double s = 0.5 - 0.5 * cos(TURN * t);       // 0 closed, 1 open
    double land = 0.5 - 0.5 * cos(TURN * 2 * t); // knees give at both landings
    p.set(DEMO_L_UPPER_ARM, 0, 0, -3 - 160 * s);
    p.set(DEMO_R_UPPER_ARM, 0, 0, 3 + 160 * s);
    p.set(DEMO_L_FOREARM, -10 * (1 - s), 0, -15 * s);
    p.set(DEMO_R_FOREARM, -10 * (1 - s), 0, 15 * s);
    p.set(DEMO_L_THIGH, -6 * land, 0, -18 * s);
    p.set(DEMO_R_THIGH, -6 * land, 0, 18 * s);
    p.set(DEMO_L_SHIN, 14 * land, 0, 0);
    p.set(DEMO_R_SHIN, 14 * land, 0, 0);
    p.set(DEMO_L_FOOT, -8 * land, 0, 10 * s);
    p.set(DEMO_R_FOOT, -8 * land, 0, -10 * s);
    p.set(DEMO_HEAD, -6 * s, 0, 0);
}

static void build_motions(std::vector<MotionRecord> *motions)
{
    // The list shows the motion written last first: STAND_2 leads the list.
    motions->clear();
    motions->push_back(motion("JUMP", 20, jump_pose));
    motions->push_back(motion("WAVE", 32, wave_pose));
    motions->push_back(motion("RUN", 16, [](Pose &p, double t) { walk_pose(p, t, 38, 32, 85, 10); }));
    motions->push_back(motion("WALK", 16, [](Pose &p, double t) { walk_pose(p, t, 25, 22, 12, 2); }));
    motions->push_back(motion("STAND_2", 40, stand_pose));
}

// ---------------------------------------------------------------------------

static void build_at(DemoCharacter *dc, const Frame *frames, int detail)
{
    dc->real = ShapeRecords();
    dc->real.name = "kep";
    dc->skin.clear();
    dc->real.textures = {face_texture(), hair_texture(), shirt_texture(), trousers_texture(), skin_texture(),
                          shoe_texture()};
    Mesh m{&dc->real, &dc->skin, frames, detail};
    build_mesh(m);
    dc->drawn_vertices = (int)dc->real.vertices.size();
}

static int triangles(const ShapeRecords &r)
{
    return (int)(r.tris.size() + 2 * r.quads.size());
}

void demo_build(DemoCharacter *dc, int stress_triangles)
{
    build_skeleton(&dc->limbs);
    Frame frames[DEMO_LIMB_COUNT];
    rest_frames(dc->limbs, frames);
    build_motions(&dc->motions);

    build_at(dc, frames, 1);
    if (stress_triangles <= triangles(dc->real)) return;
    // The finest mesh of at most the asked-for triangles whose faces can
    // still name every vertex: from the estimate (the count grows about as
    // the square of the detail), coarser until it fits, then finer while the
    // next one fits. Detail 1 always fits here.
    auto fits = [&] {
        return triangles(dc->real) <= stress_triangles && dc->drawn_vertices <= FORMAT_MAX_VERTICES;
    };
    int detail = std::max(1, (int)lround(sqrt((double)stress_triangles / triangles(dc->real))));
    build_at(dc, frames, detail);
    while (detail > 1 && !fits())
        build_at(dc, frames, --detail);
    build_at(dc, frames, detail + 1);
    while (fits())
        build_at(dc, frames, ++detail + 1);
    const bool capped = dc->drawn_vertices > FORMAT_MAX_VERTICES;
    build_at(dc, frames, detail);
    // Vertices beyond what a face can name: copies of the drawn ones, bound
    // to the same limbs, so that the deformation has the asked-for work.
    size_t want = capped ? (size_t)stress_triangles / 2 : 0, drawn = dc->real.vertices.size();
    for (size_t i = drawn; i < want; i++) {
        dc->real.vertices.push_back(dc->real.vertices[i % drawn]);
        dc->skin.push_back(dc->skin[i % drawn]);
    }
    // The triangles the mesh lacks (beyond what the nameable vertices can
    // tile, or between two details): further layers of the same quads. A layer covers exactly the pixels of the one before it and
    // loses the depth test there, so the picture is unchanged while the
    // renderer does the asked-for work. A map names its face with 16 bits, so
    // quads past number 32767 stay unmapped (untextured, and hidden).
    const size_t layer = dc->real.quads.size(), layer_maps = dc->real.quad_maps.size();
    while (layer && triangles(dc->real) < stress_triangles) {
        size_t first = dc->real.quads.size();
        for (size_t i = 0; i < layer && triangles(dc->real) < stress_triangles; i++)
            dc->real.quads.push_back(dc->real.quads[i]);
        for (size_t i = 0; i < layer_maps; i++) {
            QuadMap map = dc->real.quad_maps[i];
            size_t face = first + (size_t)map.Face;
            if (face >= dc->real.quads.size() || face > 32767) continue;
            map.Face = (int16_t)face;
            dc->real.quad_maps.push_back(map);
        }
    }
}

const char *const demo_real_name = "kep_real.iff";
const char *const demo_skin_name = "kep_skin.iff";
const char *const demo_skel_name = "kep_skel.iff";
const char *const demo_motn_name = "kep_motn.iff";

void demo_files(const DemoCharacter &dc, std::string names[DEMO_FILE_COUNT], Bytes bytes[DEMO_FILE_COUNT])
{
    const char *const files[DEMO_FILE_COUNT] = {demo_real_name, demo_skin_name, demo_skel_name, demo_motn_name, "kep.bed"};
    std::string text = bed_text(demo_real_name, demo_skin_name, demo_skel_name, demo_motn_name);
    bytes[0] = real_file(dc.real);
    bytes[1] = skin_file(dc.skin);
    bytes[2] = skel_file(dc.limbs);
    bytes[3] = motn_file(dc.motions);
    bytes[4] = Bytes(text.begin(), text.end());
    for (int i = 0; i < DEMO_FILE_COUNT; i++) names[i] = files[i];
}

bool demo_write(const std::string &dir, const DemoCharacter &dc)
{
    std::string d = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    std::string names[DEMO_FILE_COUNT];
    Bytes bytes[DEMO_FILE_COUNT];
    demo_files(dc, names, bytes);
    for (int i = 0; i < DEMO_FILE_COUNT; i++)
        if (!write_bytes(d + names[i], bytes[i])) return false;
    return true;
}

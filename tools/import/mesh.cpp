// The mesh: every mesh node of the skeleton read into the shape's vertices
// (each following one limb), lines, triangles and quads with their texels.
#include <math.h>
#include <string.h>

#include <array>
#include <set>

#include "tools/import/import_stages.h"

// One primitive as read: its vertices (each made a shape vertex only once a
// face uses it) and its triangles, not yet given their corners.
struct PrimitiveRead {
    const tinygltf::Primitive *prim;
    std::string where;
    std::vector<GltfVertex> vertices;
    std::vector<DVec3> at;     // model units, unrounded
    std::vector<int> limb;     // the limb of the heaviest joint
    std::vector<double> other; // weight on other joints
    std::vector<int> used;     // index in Importer::vertices, -1 while no face uses it
    std::vector<std::array<size_t, 3>> tris;
    RecordState record = RECORD_NONE; // the exporter's face record of its triangles
    std::vector<GltfFace> recorded;
    std::string record_why; // what is wrong with it, when RECORD_BAD
};

// The shape vertex of a primitive's vertex v, made on its first use.
static int vertex_use(Importer *im, PrimitiveRead *pr, size_t v)
{
    if (pr->used[v] >= 0) return im->vertices[pr->used[v]].shape_vertex;
    ImportResult *result = im->result;
    ImportReport *report = &result->report;
    GltfVertex gv = pr->vertices[v];
    if (pr->other[v] > 1e-6) {
        report->shared_weights++;
        report->dropped_weight = std::max(report->dropped_weight, pr->other[v]);
    }
    DVec3 p = pr->at[v];
    Vertex iv = {(int32_t)lround(p.x), (int32_t)lround(p.y), (int32_t)lround(p.z)};
    auto key = std::make_tuple(iv.x, iv.y, iv.z, pr->limb[v]);
    auto found = im->shape_vertex_of.find(key);
    if (found == im->shape_vertex_of.end()) {
        found = im->shape_vertex_of.emplace(key, (int)result->shape.vertices.size()).first;
        result->shape.vertices.push_back(iv);
        result->skin.push_back((int16_t)pr->limb[v]);
    }
    gv.shape_vertex = found->second;
    pr->used[v] = (int)im->vertices.size();
    im->vertices.push_back(gv);
    return gv.shape_vertex;
}

// Is tris[t .. t + 3] the pair of crossed ribbons the exporter writes for a
// line joining two limbs? Each ribbon is the triangles (a, b, c), (a, c, d):
// the line's ends a and b, and the same two moved across by the ribbon's
// width (c = b + w, d = a + w); both ribbons start from the same two ends,
// their widths square to the line and to each other; the vertices at and
// across from a follow one limb alone, those at b another.
static bool ribbon_pair(const PrimitiveRead &pr, size_t t)
{
    if (t + 4 > pr.tris.size()) return false;
    const double tolerance = 0.01; // model units: float rounding of the glTF's positions
    DVec3 ends[2][2];
    DVec3 across[2];
    int limbs[2] = {-1, -1};
    for (int r = 0; r < 2; r++) {
        const std::array<size_t, 3> &p = pr.tris[t + 2 * r], &q = pr.tris[t + 2 * r + 1];
        if (q[0] != p[0] || q[1] != p[2]) return false;
        size_t a = p[0], b = p[1], c = p[2], d = q[2];
        for (size_t v : {a, b, c, d})
            if (pr.other[v] > 1e-6) return false;
        if (pr.limb[a] != pr.limb[d] || pr.limb[b] != pr.limb[c] || pr.limb[a] == pr.limb[b]) return false;
        if (r == 0)
            limbs[0] = pr.limb[a], limbs[1] = pr.limb[b];
        else if (pr.limb[a] != limbs[0] || pr.limb[b] != limbs[1])
            return false;
        ends[r][0] = pr.at[a];
        ends[r][1] = pr.at[b];
        across[r] = dvec3_sub(pr.at[d], pr.at[a]);
        if (dvec3_length(dvec3_sub(dvec3_sub(pr.at[c], pr.at[b]), across[r])) > tolerance) return false;
        if (fabs(dvec3_length(across[r]) - GLTF_RIBBON_WIDTH) > tolerance) return false;
    }
    if (dvec3_length(dvec3_sub(ends[1][0], ends[0][0])) > tolerance ||
        dvec3_length(dvec3_sub(ends[1][1], ends[0][1])) > tolerance)
        return false;
    DVec3 line = dvec3_sub(ends[0][1], ends[0][0]);
    double length = dvec3_length(line);
    if (!(length > tolerance)) return false;
    const double square = 1e-3; // cosine of the angle from a right angle
    double w2 = GLTF_RIBBON_WIDTH * GLTF_RIBBON_WIDTH;
    return fabs(dvec3_dot(across[0], line)) < square * GLTF_RIBBON_WIDTH * length &&
           fabs(dvec3_dot(across[1], line)) < square * GLTF_RIBBON_WIDTH * length &&
           fabs(dvec3_dot(across[0], across[1])) < square * w2;
}

// A mesh node of the skeleton: skinned by one of its skins (part), or
// without a skin a joint or under one (joint), which it then follows rigidly.
// A skinned node's own transform does not move its mesh.
struct MeshNode {
    int node;
    int part;    // skins entry, or -1
    int joint;   // the joint a rigid node follows, or -1
    int limb;    // the limb a rigid node's vertices follow
    DMat4 place; // the node's vertices into model units
};

// Whether the node's mesh is imported, and where its vertices go in model
// units: a skinned vertex from its skin's bind space, a rigid one from the
// node's frame through its joint's frame into the bind space.
static bool mesh_node_find(Importer *im, int node, const std::vector<DMat4> &world, MeshNode *out, int *other_skins,
                           int *unbound)
{
    const Model &model = *im->model;
    const tinygltf::Node &nd = model.g.nodes[node];
    int part = nd.skin >= 0 ? im->skin_part_of[nd.skin] : -1, joint = -1;
    if (nd.skin >= 0 && part < 0) {
        (*other_skins)++;
        return false;
    }
    if (nd.skin < 0) {
        // The node's own joint when it is one, else its nearest ancestor's.
        for (int p = node; p >= 0 && joint < 0; p = model.parent[p]) joint = im->joint_of_node[p];
        if (joint < 0 && !im->static_model) {
            (*unbound)++;
            return false;
        }
    }
    if (nd.mesh >= (int)model.g.meshes.size())
        import_fail("node %d names the mesh %d, which does not exist", node, nd.mesh);
    DMat4 bind_to_model = dmat4_mul(im->to_model, im->skeleton_place);
    *out = MeshNode{node, part, joint, joint >= 0 ? im->limb_of_joint[joint] : 0, dmat4_identity()};
    if (part >= 0) {
        out->place = dmat4_mul(bind_to_model, im->skins[part].to_common);
    } else if (joint < 0) {
        // A static model's one limb stands at the glTF's origin.
        out->place = dmat4_mul(bind_to_model, world[node]);
    } else {
        DMat4 joint_rest = dmat4_mul(world[im->joints[joint]], im->inverse_binds[joint]), inverse;
        if (!dmat4_inverse_affine(joint_rest, &inverse))
            import_fail("node %d follows the joint node %d, whose stored pose is singular", node, im->joints[joint]);
        out->place = dmat4_mul(bind_to_model, dmat4_mul(inverse, world[node]));
    }
    return true;
}

static int primitive_attribute(const tinygltf::Primitive &prim, const std::string &name)
{
    auto it = prim.attributes.find(name);
    return it == prim.attributes.end() ? -1 : it->second;
}

// The skinned primitive's joint and weight sets (up to two), one element a
// vertex; the number of sets.
static int primitive_weights(const Importer *im, const PrimitiveRead &pr, size_t count, std::vector<double> joints[2],
                             std::vector<double> weights[2])
{
    const char *where = pr.where.c_str();
    int sets = 0;
    for (int set = 0; set < 2; set++) {
        std::string jn = "JOINTS_" + std::to_string(set), wn = "WEIGHTS_" + std::to_string(set);
        int ja = primitive_attribute(*pr.prim, jn), wa = primitive_attribute(*pr.prim, wn);
        if (ja < 0 && wa < 0) break;
        if (ja < 0 || wa < 0)
            import_fail("%s has %s without %s", where, ja < 0 ? wn.c_str() : jn.c_str(),
                        ja < 0 ? jn.c_str() : wn.c_str());
        joints[set] = accessor_read_as(*im->model, ja, (pr.where + " " + jn).c_str(), 4);
        weights[set] = accessor_read_as(*im->model, wa, (pr.where + " " + wn).c_str(), 4);
        if (joints[set].size() != count * 4 || weights[set].size() != count * 4)
            import_fail("%s: %s or %s does not have one element per vertex", where, jn.c_str(), wn.c_str());
        sets++;
    }
    if (sets == 0) import_fail("%s has no JOINTS_0 and WEIGHTS_0: it is not skinned", where);
    return sets;
}

// The glTF vertices of the primitive: bound to the joint of largest weight
// (a rigid node's to its joint), placed in model units.
static void primitive_vertices(Importer *im, const MeshNode &mn, PrimitiveRead *pr)
{
    const char *where = pr->where.c_str();
    int pos_acc = primitive_attribute(*pr->prim, "POSITION");
    if (pos_acc < 0) import_fail("%s has no POSITION", where);
    std::vector<double> pos = accessor_read_as(*im->model, pos_acc, (pr->where + " POSITION").c_str(), 3);
    size_t count = pos.size() / 3;
    std::vector<double> joints[2], weights[2];
    const SkinPart *skin = mn.part >= 0 ? &im->skins[mn.part] : nullptr;
    int sets = skin ? primitive_weights(im, *pr, count, joints, weights) : 0;
    for (size_t v = 0; v < count; v++) {
        GltfVertex gv;
        gv.shape_vertex = -1;
        gv.skin = mn.part;
        gv.node = mn.node;
        gv.bind = DVec3{pos[v * 3], pos[v * 3 + 1], pos[v * 3 + 2]};
        gv.influences = 0;
        double total = 0, largest = -1;
        int best = -1;
        for (int set = 0; set < sets; set++)
            for (int k = 0; k < 4; k++) {
                double w = weights[set][v * 4 + k], jd = joints[set][v * 4 + k];
                if (!(w > 0)) continue;
                if (jd < 0 || jd >= (double)skin->joint.size() || jd != floor(jd))
                    import_fail("%s: vertex %zu names the joint %g, which the skin does not have", where, v, jd);
                gv.joints[gv.influences] = (int)jd;
                gv.weights[gv.influences++] = w;
                total += w;
                if (w > largest) largest = w, best = skin->joint[(int)jd];
            }
        if (skin && best < 0) import_fail("%s: vertex %zu has no weight on any joint", where, v);
        for (int k = 0; k < gv.influences; k++) gv.weights[k] /= total;
        // Weights on the same joint in several slots count as one.
        double other = 0;
        for (int k = 0; k < gv.influences; k++)
            if (skin->joint[gv.joints[k]] != best) other += gv.weights[k];
        DVec3 p = dmat4_point(mn.place, gv.bind);
        if (!(fabs(p.x) < 2e9 && fabs(p.y) < 2e9 && fabs(p.z) < 2e9))
            import_fail("%s: vertex %zu lies outside the 32-bit model units (scale %g)", where, v, im->options->scale);
        pr->vertices.push_back(gv);
        pr->at.push_back(p);
        pr->limb.push_back(skin ? im->limb_of_joint[best] : mn.limb);
        pr->other.push_back(other);
    }
    pr->used.assign(count, -1);
}

// The primitive's vertex indices, each checked against its vertices.
static std::vector<size_t> primitive_indices(const Importer *im, const PrimitiveRead &pr)
{
    size_t count = pr.vertices.size();
    std::vector<size_t> idx;
    if (pr.prim->indices < 0) {
        for (size_t v = 0; v < count; v++) idx.push_back(v);
        return idx;
    }
    std::vector<double> values = accessor_read_as(*im->model, pr.prim->indices, (pr.where + " indices").c_str(), 1);
    for (double d : values) {
        if (d < 0 || d >= (double)count)
            import_fail("%s: the index %g names no vertex (it has %zu)", pr.where.c_str(), d, count);
        idx.push_back((size_t)d);
    }
    return idx;
}

// A line primitive's segments, as the shape's lines.
static void primitive_lines(Importer *im, PrimitiveRead *pr, const std::vector<size_t> &idx)
{
    int mode = pr->prim->mode;
    size_t segments = mode == TINYGLTF_MODE_LINE         ? idx.size() / 2
                      : idx.size() < 2                   ? 0
                      : mode == TINYGLTF_MODE_LINE_STRIP ? idx.size() - 1
                                                         : idx.size();
    for (size_t s = 0; s < segments; s++) {
        size_t a = mode == TINYGLTF_MODE_LINE ? 2 * s : s;
        size_t b = mode == TINYGLTF_MODE_LINE ? 2 * s + 1 : (s + 1) % idx.size();
        int va = vertex_use(im, pr, idx[a]);
        im->result->shape.lines.push_back(line_face(va, vertex_use(im, pr, idx[b])));
    }
}

// A triangle primitive's triangles, in the corner order the viewer draws;
// the exporter's ribbons become the line they stand for again.
static void primitive_triangles(Importer *im, PrimitiveRead *pr, const std::vector<size_t> &idx, bool skinned)
{
    int mode = pr->prim->mode;
    std::vector<std::array<size_t, 3>> tris;
    if (mode == TINYGLTF_MODE_TRIANGLES) {
        for (size_t t = 0; t + 2 < idx.size(); t += 3) tris.push_back({idx[t], idx[t + 1], idx[t + 2]});
    } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        for (size_t t = 0; t + 2 < idx.size(); t++) {
            if (t % 2 == 0)
                tris.push_back({idx[t], idx[t + 1], idx[t + 2]});
            else
                tris.push_back({idx[t + 1], idx[t], idx[t + 2]});
        }
    } else {
        for (size_t t = 1; t + 1 < idx.size(); t++) tris.push_back({idx[0], idx[t], idx[t + 1]});
    }
    pr->tris.swap(tris);
    for (size_t t = 0; t < pr->tris.size();) {
        if (skinned && mode == TINYGLTF_MODE_TRIANGLES && ribbon_pair(*pr, t)) {
            int va = vertex_use(im, pr, pr->tris[t][0]);
            im->result->shape.lines.push_back(line_face(va, vertex_use(im, pr, pr->tris[t][1])));
            im->result->report.ribbon_lines++;
            t += 4;
        } else {
            tris.push_back(pr->tris[t++]);
        }
    }
    pr->tris.swap(tris);
}

// Every primitive of a mesh node; false for one that adds nothing (points).
static bool primitive_read(Importer *im, const MeshNode &mn, int mesh, size_t index, PrimitiveRead *pr)
{
    const tinygltf::Primitive &prim = im->model->g.meshes[mesh].primitives[index];
    pr->prim = &prim;
    pr->where = "mesh " + std::to_string(mesh) + " primitive " + std::to_string(index);
    if (prim.mode == TINYGLTF_MODE_POINTS) {
        im->result->report.points_dropped++;
        return false;
    }
    bool lines = prim.mode == TINYGLTF_MODE_LINE || prim.mode == TINYGLTF_MODE_LINE_LOOP ||
                 prim.mode == TINYGLTF_MODE_LINE_STRIP;
    bool triangles = prim.mode == TINYGLTF_MODE_TRIANGLES || prim.mode == TINYGLTF_MODE_TRIANGLE_STRIP ||
                     prim.mode == TINYGLTF_MODE_TRIANGLE_FAN;
    if (!lines && !triangles) import_fail("%s has the unknown mode %d", pr->where.c_str(), prim.mode);
    primitive_vertices(im, mn, pr);
    std::vector<size_t> idx = primitive_indices(im, *pr);
    if (lines)
        primitive_lines(im, pr, idx);
    else
        primitive_triangles(im, pr, idx, mn.part >= 0);
    pr->record = face_record_read(prim, pr->tris, &pr->recorded, &pr->record_why);
    return true;
}

// The primitive's vertex colours (COLOR_0) as linear RGB, three a vertex;
// none when it has none, or when its material's texture hides them.
static std::vector<double> vertex_colours(Importer *im, const PrimitiveRead &pr, bool textured)
{
    int acc = primitive_attribute(*pr.prim, "COLOR_0");
    if (acc < 0) return {};
    if (textured) {
        im->result->report.vertex_colours_ignored++;
        return {};
    }
    int width = 0;
    std::vector<double> values = accessor_read(*im->model, acc, (pr.where + " COLOR_0").c_str(), &width);
    if ((width != 3 && width != 4) || values.size() != pr.vertices.size() * width)
        import_fail("%s: COLOR_0 is not one RGB or RGBA colour per vertex", pr.where.c_str());
    std::vector<double> rgb;
    for (size_t v = 0; v < pr.vertices.size(); v++)
        for (int k = 0; k < 3; k++) rgb.push_back(values[v * width + k]);
    return rgb;
}

// The primitive's triangles with their texture and texels. Runs of three or
// more triangles around one corner are fans (the caps of tubes): they stay
// triangles.
static void primitive_corners(Importer *im, PrimitiveRead *pr, std::vector<Tri> *tris)
{
    const tinygltf::Primitive &prim = *pr->prim;
    const char *where = pr->where.c_str();
    TexCoordSource source;
    // Vertex colours on a material without an image stand for its colour.
    bool vertex_coloured =
        primitive_attribute(prim, "COLOR_0") >= 0 && !material_has_image(im->model->g, prim.material);
    int texture = vertex_coloured ? -1 : material_texture(im, prim.material, &source);
    bool colour = texture >= 0 && im->colour_texture[texture];
    std::vector<double> uv;
    if (texture >= 0 && !colour) {
        std::string tn = "TEXCOORD_" + std::to_string(source.set);
        int acc = primitive_attribute(prim, tn);
        if (acc < 0) import_fail("%s is textured but has no %s", where, tn.c_str());
        uv = accessor_read_as(*im->model, acc, (pr->where + " " + tn).c_str(), 2);
        if (uv.size() != pr->vertices.size() * 2)
            import_fail("%s: %s does not have one element per vertex", where, tn.c_str());
    }
    ShapeRecords &shape = im->result->shape;
    auto corner = [&](size_t i) {
        Corner c;
        c.vertex = vertex_use(im, pr, i);
        c.uv = TexCoord{0, 0};
        if (colour) {
            c.uv = TexCoord{1, 1};
        } else if (texture >= 0) {
            bool clamped = false;
            const TextureRecord &t = shape.textures[texture];
            const double *m = source.m, u = uv[i * 2], v = uv[i * 2 + 1];
            c.uv.u = texel_coord(m[0] * u + m[1] * v + m[2], t.width, &clamped);
            c.uv.v = texel_coord(m[3] * u + m[4] * v + m[5], t.height, &clamped);
            if (clamped) im->result->report.texcoords_clamped++;
        }
        return c;
    };
    std::vector<double> colours = vertex_colours(im, *pr, texture >= 0 && !colour);
    size_t first = tris->size();
    for (const std::array<size_t, 3> &t : pr->tris) {
        Tri tri = {{corner(t[0]), corner(t[1]), corner(t[2])}, texture, false};
        if (!colours.empty()) {
            double mean[3];
            for (int k = 0; k < 3; k++)
                mean[k] = (colours[t[0] * 3 + k] + colours[t[1] * 3 + k] + colours[t[2] * 3 + k]) / 3;
            tri.texture = vertex_colour_texture(im, prim.material, mean);
            for (Corner &c : tri.c) c.uv = TexCoord{1, 1};
            im->result->report.vertex_coloured_faces++;
        }
        tris->push_back(tri);
    }
    for (size_t t = first; t < tris->size();) {
        size_t e = t + 1;
        while (e < tris->size() && (*tris)[e].c[0] == (*tris)[t].c[0]) e++;
        if (e - t >= 3)
            for (size_t k = t; k < e; k++) (*tris)[k].fan = true;
        t = e;
    }
}

// The quad (a, b, c, d) of that texture (-1 for none) at the end of the
// shape, with its map when a map can name it.
static void quad_add(ShapeRecords *shape, Corner a, Corner b, Corner c, Corner d, int texture, int *unmapped)
{
    size_t face = shape->quads.size();
    shape->quads.push_back(quad_face(a.vertex, b.vertex, c.vertex, d.vertex));
    if (texture >= 0 && face < (size_t)FORMAT_MAX_MAPPED_FACES)
        shape->quad_maps.push_back(quad_map((int)face, texture, a.uv, b.uv, c.uv, d.uv));
    else if (texture >= 0)
        (*unmapped)++;
}

// The triangle at the end of the shape, with its map when a map can name it.
static void tri_add(ShapeRecords *shape, const Tri &tri, int *unmapped)
{
    size_t face = shape->tris.size();
    const Corner *c = tri.c;
    shape->tris.push_back(tris_face(c[0].vertex, c[1].vertex, c[2].vertex));
    if (tri.texture >= 0 && face < (size_t)FORMAT_MAX_MAPPED_FACES)
        shape->tris_maps.push_back(tris_map((int)face, tri.texture, c[0].uv, c[1].uv, c[2].uv));
    else if (tri.texture >= 0)
        (*unmapped)++;
}

// How far the fourth corner of a quad may lie from the plane of the other
// three (model units) for the two ways of splitting it to count as one: half
// the step of the integer grid the vertices are rounded to.
constexpr double QUAD_PLANAR_TOLERANCE = 0.5;
// How far a corner's texel may lie from where the other three put it, for
// the texture to be drawn the same across either diagonal.
constexpr double QUAD_TEXEL_TOLERANCE = 0.5;

static DVec3 shape_point(const ShapeRecords &shape, const Corner &c)
{
    const Vertex &v = shape.vertices[c.vertex];
    return DVec3{(double)v.x, (double)v.y, (double)v.z};
}

// Whether the quad (a, b, c, d), drawn as the viewer splits it, (a, b, d)
// and (b, c, d), draws the same pixels as the triangles (a, b, c) and (a, c,
// d) it is made of: flat (within QUAD_PLANAR_TOLERANCE), convex (the four
// triangles of both splits face one way), and with texels that one affine
// map of the plane gives all four corners.
static bool quad_splits_alike(const ShapeRecords &shape, const Corner &a, const Corner &b, const Corner &c,
                              const Corner &d)
{
    DVec3 pa = shape_point(shape, a), pb = shape_point(shape, b), pc = shape_point(shape, c), pd = shape_point(shape, d);
    DVec3 ab = dvec3_sub(pb, pa), ac = dvec3_sub(pc, pa), ad = dvec3_sub(pd, pa);
    DVec3 n_abc = dvec3_cross(ab, ac), n_acd = dvec3_cross(ac, ad);
    DVec3 n_abd = dvec3_cross(ab, ad), n_bcd = dvec3_cross(dvec3_sub(pc, pb), dvec3_sub(pd, pb));
    double l_abc = dvec3_length(n_abc), l_acd = dvec3_length(n_acd);
    if (!(l_abc > 0 && l_acd > 0)) return false;
    if (fabs(dvec3_dot(ad, n_abc)) > QUAD_PLANAR_TOLERANCE * l_abc ||
        fabs(dvec3_dot(ab, n_acd)) > QUAD_PLANAR_TOLERANCE * l_acd)
        return false;
    if (!(dvec3_dot(n_abc, n_acd) > 0 && dvec3_dot(n_abc, n_abd) > 0 && dvec3_dot(n_abc, n_bcd) > 0)) return false;
    // d = a + s (b - a) + t (c - a) in the plane: its texel by the same map.
    double g11 = dvec3_dot(ab, ab), g12 = dvec3_dot(ab, ac), g22 = dvec3_dot(ac, ac);
    double r1 = dvec3_dot(ad, ab), r2 = dvec3_dot(ad, ac), det = g11 * g22 - g12 * g12;
    if (!(det > 0)) return false;
    double s = (r1 * g22 - r2 * g12) / det, t = (r2 * g11 - r1 * g12) / det;
    double u = a.uv.u + s * (b.uv.u - a.uv.u) + t * (c.uv.u - a.uv.u);
    double v = a.uv.v + s * (b.uv.v - a.uv.v) + t * (c.uv.v - a.uv.v);
    return fabs(u - d.uv.u) <= QUAD_TEXEL_TOLERANCE && fabs(v - d.uv.v) <= QUAD_TEXEL_TOLERANCE;
}

// Two consecutive triangles (a, b, c) and (a, c, d) become one quad. The
// viewer splits a quad (p, q, r, s) into (p, q, s) and (q, r, s), so the quad
// (b, c, d, a) is drawn as exactly those two triangles, corner for corner,
// whatever its shape (a corner may even repeat, as at a tube's closed end);
// the pair is stored so unless the other diagonal draws it alike, when it
// keeps the corners in the order the model gives them, (a, b, c, d).
static bool quad_merge(ShapeRecords *shape, const Tri &first, const Tri &second, int *unmapped, int *turned)
{
    if (first.fan || second.fan || first.texture != second.texture) return false;
    const Corner *p = first.c, *q = second.c;
    for (int r = 0; r < 3; r++) {
        Corner a = p[r], b = p[(r + 1) % 3], c = p[(r + 2) % 3];
        for (int s = 0; s < 3; s++) {
            if (!(q[s] == a && q[(s + 1) % 3] == c)) continue;
            Corner d = q[(s + 2) % 3];
            if (quad_splits_alike(*shape, a, b, c, d)) {
                quad_add(shape, a, b, c, d, first.texture, unmapped);
            } else {
                quad_add(shape, b, c, d, a, first.texture, unmapped);
                (*turned)++;
            }
            return true;
        }
    }
    return false;
}

// The triangles as the shape's quads and triangles.
static void faces_build(Importer *im, const std::vector<Tri> &tris)
{
    ShapeRecords &shape = im->result->shape;
    for (size_t t = 0; t < tris.size(); t++) {
        if (t + 1 < tris.size() && quad_merge(&shape, tris[t], tris[t + 1], &im->result->report.faces_unmapped,
                                              &im->result->report.quads_turned)) {
            im->result->report.quads_merged++;
            t++;
            continue;
        }
        tri_add(&shape, tris[t], &im->result->report.faces_unmapped);
    }
}

// The faces in the places the exporter's record gives them: each quad its
// two triangles (a, b, c), (a, c, d) as (a, b, c, d).
static void faces_build_recorded(Importer *im, const std::vector<Tri> &tris, const std::vector<FacePlace> &places)
{
    ShapeRecords &shape = im->result->shape;
    ImportReport *report = &im->result->report;
    for (const FacePlace &place : places) {
        const Tri &first = tris[place.tri];
        if (!place.quad) {
            tri_add(&shape, first, &report->faces_unmapped);
            continue;
        }
        const Corner *p = first.c;
        quad_add(&shape, p[0], p[1], p[2], tris[place.tri + 1].c[2], first.texture, &report->faces_unmapped);
        report->quads_merged++;
    }
    report->faces_recorded = true;
}

// The exporter's face record of the primitives, when every primitive with
// triangles has one and together they fit the triangles: the faces' places.
// A record that does not fit is left unused, with a line in the report.
static bool faces_recorded(Importer *im, const std::vector<PrimitiveRead> &reads, const std::vector<Tri> &tris,
                           std::vector<FacePlace> *places)
{
    std::string why;
    bool any = false;
    std::vector<GltfFace> faces;
    for (const PrimitiveRead &pr : reads) {
        any = any || pr.record != RECORD_NONE;
        if (pr.record == RECORD_BAD && why.empty()) why = pr.where + ": " + pr.record_why;
        if (pr.record == RECORD_NONE && !pr.tris.empty() && why.empty()) why = pr.where + " has none";
        if (!pr.tris.empty()) faces.insert(faces.end(), pr.recorded.begin(), pr.recorded.end());
    }
    if (!any) return false;
    if (why.empty() && face_record_order(faces, tris, places, &why)) return true;
    im->result->report.notes.push_back("faces: the exporter's face record (talvo_faces) was not used (" + why +
                                       "): the faces come in the primitives' order");
    return false;
}

void mesh_read(Importer *im)
{
    const Model &model = *im->model;
    const tinygltf::Model &g = model.g;
    ImportReport *report = &im->result->report;
    ShapeRecords &shape = im->result->shape;
    std::vector<DMat4> world = world_matrices(model, im->node_rest);
    int other_skins = 0, unbound = 0;
    std::vector<PrimitiveRead> reads;
    for (int node = 0; node < (int)g.nodes.size(); node++) {
        MeshNode mn;
        if (g.nodes[node].mesh < 0 || !mesh_node_find(im, node, world, &mn, &other_skins, &unbound)) continue;
        (mn.part >= 0 ? report->skinned_nodes : report->rigid_nodes)++;
        int mesh = g.nodes[node].mesh;
        for (size_t pi = 0; pi < g.meshes[mesh].primitives.size(); pi++) {
            PrimitiveRead pr;
            if (primitive_read(im, mn, mesh, pi, &pr)) reads.push_back(pr);
        }
    }
    if (other_skins)
        report->notes.push_back(std::to_string(other_skins) +
                                " mesh node(s) skinned to another skeleton were not imported");
    if (unbound)
        report->notes.push_back(std::to_string(unbound) +
                                " mesh node(s) neither skinned nor under a joint were not imported");

    // Textures in the order of their materials, of the primitives that keep
    // triangles.
    std::set<int> materials;
    for (const PrimitiveRead &pr : reads) {
        bool vertex_coloured =
            primitive_attribute(*pr.prim, "COLOR_0") >= 0 && !material_has_image(g, pr.prim->material);
        if (!pr.tris.empty() && !vertex_coloured) materials.insert(pr.prim->material);
    }
    for (const PrimitiveRead &pr : reads)
        if (!pr.tris.empty()) texture_repeat_find(im, *pr.prim, pr.where);
    for (int material : materials) {
        TexCoordSource source;
        material_texture(im, material, &source);
    }
    std::vector<Tri> tris;
    for (PrimitiveRead &pr : reads)
        if (!pr.tris.empty()) primitive_corners(im, &pr, &tris);
    std::vector<FacePlace> places;
    if (faces_recorded(im, reads, tris, &places))
        faces_build_recorded(im, tris, places);
    else
        faces_build(im, tris);
    if (shape.vertices.empty() && report->points_dropped)
        import_fail("the model holds only points (%d point primitive(s)), which a character cannot: it has no "
                    "lines or triangles",
                    report->points_dropped);
    if (shape.vertices.size() > (size_t)FORMAT_MAX_VERTICES)
        import_fail("the model has %zu vertices; the files hold at most %d vertices", shape.vertices.size(),
                    FORMAT_MAX_VERTICES);
    if (shape.tris.size() > (size_t)IMPORT_MAX_FACES || shape.quads.size() > (size_t)IMPORT_MAX_FACES ||
        shape.lines.size() > (size_t)IMPORT_MAX_FACES)
        import_fail("the model has %zu triangles, %zu quads and %zu lines; the files hold at most %d of each",
                    shape.tris.size(), shape.quads.size(), shape.lines.size(), IMPORT_MAX_FACES);
    report->gltf_vertices = (int)im->vertices.size();
}

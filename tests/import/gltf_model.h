// A glTF 2.0 model written from code, with the JSON library alone: the
// importer's tests and fuzz seeds build their models with it, so that no
// model comes from another program.
//
// The skinned test model: a bent column of three joints standing on a root
// joint that is placed away from the origin and turned, a mesh of rings
// around it whose vertices between two joints carry weight on both, a
// texture with transparent texels, and two animations.
#pragma once

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rig/dmath.h"
#include "tools/gltf/base64.h"
#include "tools/gltf/glb.h"

struct GltfModel {
    nlohmann::json doc;
    std::vector<uint8_t> bin;

    GltfModel()
    {
        doc = {{"asset", {{"version", "2.0"}, {"generator", "talvo tests"}}}};
    }

    // Appends the values as a new buffer view and accessor; returns its index.
    template <typename T>
    int accessor(const std::vector<T> &values, int component, const char *type, int per_element)
    {
        while (bin.size() % 4) bin.push_back(0);
        size_t offset = bin.size();
        const uint8_t *p = (const uint8_t *)values.data();
        bin.insert(bin.end(), p, p + values.size() * sizeof(T));
        doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * sizeof(T)}});
        nlohmann::json a = {{"bufferView", doc["bufferViews"].size() - 1},
                            {"componentType", component},
                            {"count", values.size() / per_element},
                            {"type", type}};
        if (std::string(type) == "VEC3" && component == 5126) {
            std::vector<float> lo(3, 1e30f), hi(3, -1e30f);
            for (size_t i = 0; i < values.size(); i++) {
                lo[i % 3] = std::min(lo[i % 3], (float)values[i]);
                hi[i % 3] = std::max(hi[i % 3], (float)values[i]);
            }
            a["min"] = lo;
            a["max"] = hi;
        }
        doc["accessors"].push_back(a);
        return (int)doc["accessors"].size() - 1;
    }

    // The document with its buffer embedded as a data URI.
    std::string gltf_text() const
    {
        nlohmann::json d = doc;
        if (!bin.empty()) d["buffers"] = {{{"byteLength", bin.size()}, {"uri", buffer_uri(bin)}}};
        return d.dump(1);
    }

    // The document naming its buffer as a file (which the caller writes).
    std::string gltf_text_with_file(const std::string &bin_name) const
    {
        nlohmann::json d = doc;
        d["buffers"] = {{{"byteLength", bin.size()}, {"uri", bin_name}}};
        return d.dump(1);
    }

    // The binary form: header, JSON chunk, BIN chunk.
    std::vector<uint8_t> glb() const
    {
        nlohmann::json d = doc;
        std::vector<uint8_t> b = bin;
        while (b.size() % 4) b.push_back(0);
        if (!b.empty()) d["buffers"] = {{{"byteLength", b.size()}}};
        std::vector<uint8_t> out;
        glb_write(d.dump(), b, &out);
        return out;
    }

    // A buffer's bytes as a data URI.
    static std::string buffer_uri(const std::vector<uint8_t> &data)
    {
        return data_uri("application/octet-stream", data.data(), data.size());
    }
};

// The test model's dimensions (glTF units).
struct TestModelShape {
    int rings = 9;          // rings of the column, bottom to top
    int segments = 8;       // vertices a ring
    double height = 3.0;    // of the column
    double radius = 0.25;
};

// A turn about a unit axis.
inline DQuat gltf_axis_angle(double x, double y, double z, double degrees)
{
    return dquat_axis_angle(degrees, DVec3{x, y, z});
}

// A node's translation and rotation as glTF writes them.
inline nlohmann::json gltf_json(DVec3 t)
{
    return {t.x, t.y, t.z};
}
inline nlohmann::json gltf_json(DQuat q)
{
    return {q.x, q.y, q.z, q.w};
}

// The node layout of the skinned test model.
enum {
    TM_ARMATURE, // holds the joints; placed and turned
    TM_BASE,     // root joint, off the origin and turned
    TM_MIDDLE,
    TM_TOP,
    TM_MESH,
    TM_NODES
};

struct TestModelVertex {
    DVec3 position;     // glTF bind position
    int joints[2];      // skin joint numbers
    double weights[2];
};

struct TestModel {
    GltfModel gltf;
    std::vector<TestModelVertex> vertices;
    // Node transforms at rest: translation and rotation (no scale).
    std::vector<DVec3> translation;
    std::vector<DQuat> rotation;
    // The skin's joints (nodes), deliberately not parents first.
    std::vector<int> joints = {TM_MIDDLE, TM_BASE, TM_TOP};
    std::vector<int> parent = {-1, TM_ARMATURE, TM_BASE, TM_MIDDLE, -1};
};

// World matrix of a node with the given local transforms.
inline DMat4 test_model_world(const TestModel &tm, const std::vector<DVec3> &t, const std::vector<DQuat> &r, int node)
{
    DMat4 m = dmat4_trs(t[node], r[node], DVec3{1, 1, 1});
    for (int p = tm.parent[node]; p >= 0; p = tm.parent[p]) m = dmat4_mul(dmat4_trs(t[p], r[p], DVec3{1, 1, 1}), m);
    return m;
}

// Builds the model; png is the texture's file (an 8 x 8 image), or empty for
// an untextured column.
inline void test_model_build(TestModel *tm, const std::vector<uint8_t> &png, const TestModelShape &shape = {})
{
    using nlohmann::json;
    GltfModel &g = tm->gltf;
    tm->translation = {{0.5, 0, -0.2}, {0, 0.5, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    tm->rotation = {gltf_axis_angle(0, 1, 0, 30), gltf_axis_angle(0, 0, 1, 20), DQuat{0, 0, 0, 1},
                    gltf_axis_angle(1, 0, 0, 15), DQuat{0, 0, 0, 1}};
    const char *names[TM_NODES] = {"armature", "base", "middle", "top", "column"};
    for (int n = 0; n < TM_NODES; n++) {
        json node = {{"name", names[n]}};
        if (n != TM_MESH) node["translation"] = gltf_json(tm->translation[n]), node["rotation"] = gltf_json(tm->rotation[n]);
        g.doc["nodes"].push_back(node);
    }
    g.doc["nodes"][TM_ARMATURE]["children"] = {TM_BASE};
    g.doc["nodes"][TM_BASE]["children"] = {TM_MIDDLE};
    g.doc["nodes"][TM_MIDDLE]["children"] = {TM_TOP};
    g.doc["nodes"][TM_MESH]["mesh"] = 0;
    g.doc["nodes"][TM_MESH]["skin"] = 0;
    g.doc["scenes"] = {{{"nodes", {TM_ARMATURE, TM_MESH}}}};
    g.doc["scene"] = 0;

    // Bind pose = the nodes at rest; skin joint k is node joints[k].
    int skin_of_node[TM_NODES] = {-1, -1, -1, -1, -1};
    for (size_t k = 0; k < tm->joints.size(); k++) skin_of_node[tm->joints[k]] = (int)k;
    std::vector<float> binds;
    for (int node : tm->joints) {
        DMat4 inv = dmat4_rigid_inverse(test_model_world(*tm, tm->translation, tm->rotation, node));
        for (double v : inv.m) binds.push_back((float)v);
    }

    // Rings along the chain base -> middle -> top (each joint's +y, length
    // 1), the last third standing out of the top joint; a ring past the
    // middle of a bone leans on the next joint.
    std::vector<float> pos, uv, wts;
    std::vector<uint8_t> jts;
    const int chain[3] = {TM_BASE, TM_MIDDLE, TM_TOP};
    int per_ring = shape.segments + 1; // the seam twice, for its texture coordinates
    for (int r = 0; r < shape.rings; r++) {
        double s = shape.height * r / (shape.rings - 1);
        int bone = std::min(2, (int)floor(s));
        double f = s - bone;
        double next = bone < 2 && f > 0.5 ? f - 0.5 : 0;
        DMat4 world = test_model_world(*tm, tm->translation, tm->rotation, chain[bone]);
        for (int k = 0; k < per_ring; k++) {
            double a = 2 * M_PI * k / shape.segments;
            DVec3 p = dmat4_point(world, DVec3{shape.radius * cos(a), f, shape.radius * sin(a)});
            TestModelVertex v = {p,
                                 {skin_of_node[chain[bone]], skin_of_node[chain[std::min(2, bone + 1)]]},
                                 {1 - next, next}};
            tm->vertices.push_back(v);
            pos.insert(pos.end(), {(float)p.x, (float)p.y, (float)p.z});
            uv.insert(uv.end(), {(float)k / shape.segments, (float)r / (shape.rings - 1)});
            jts.insert(jts.end(), {(uint8_t)v.joints[0], (uint8_t)v.joints[1], 0, 0});
            wts.insert(wts.end(), {(float)v.weights[0], (float)v.weights[1], 0, 0});
        }
    }
    std::vector<uint16_t> sides, cap;
    for (int r = 0; r + 1 < shape.rings; r++)
        for (int k = 0; k < shape.segments; k++) {
            uint16_t a = (uint16_t)(r * per_ring + k), b = (uint16_t)(a + 1), c = (uint16_t)(b + per_ring),
                     d = (uint16_t)(a + per_ring);
            sides.insert(sides.end(), {a, b, c, a, c, d});
        }
    // A fan over the top ring, in the material's colour alone.
    int top = (shape.rings - 1) * per_ring;
    for (int k = 1; k + 1 < shape.segments; k++)
        cap.insert(cap.end(), {(uint16_t)top, (uint16_t)(top + k + 1), (uint16_t)(top + k)});

    int p_acc = g.accessor(pos, 5126, "VEC3", 3), uv_acc = g.accessor(uv, 5126, "VEC2", 2);
    int j_acc = g.accessor(jts, 5121, "VEC4", 4), w_acc = g.accessor(wts, 5126, "VEC4", 4);
    int s_acc = g.accessor(sides, 5123, "SCALAR", 1), c_acc = g.accessor(cap, 5123, "SCALAR", 1);
    json attributes = {{"POSITION", p_acc}, {"JOINTS_0", j_acc}, {"WEIGHTS_0", w_acc}};
    json textured = attributes;
    textured["TEXCOORD_0"] = uv_acc;
    g.doc["meshes"] = {{{"name", "column"},
                        {"primitives",
                         {{{"attributes", textured}, {"indices", s_acc}, {"material", 0}, {"mode", 4}},
                          {{"attributes", attributes}, {"indices", c_acc}, {"material", 1}, {"mode", 4}}}}}};
    json checker = {{"name", "checker"}, {"alphaMode", "MASK"}, {"pbrMetallicRoughness", {{"metallicFactor", 0}}}};
    if (!png.empty()) {
        while (g.bin.size() % 4) g.bin.push_back(0);
        size_t at = g.bin.size();
        g.bin.insert(g.bin.end(), png.begin(), png.end());
        g.doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at}, {"byteLength", png.size()}});
        g.doc["images"] = {{{"name", "checker"}, {"bufferView", g.doc["bufferViews"].size() - 1}, {"mimeType", "image/png"}}};
        g.doc["textures"] = {{{"source", 0}}};
        checker["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
    }
    g.doc["materials"] = {checker, {{"name", "red"}, {"pbrMetallicRoughness", {{"baseColorFactor", {1.0, 0.0, 0.0, 1.0}}}}}};
    g.doc["skins"] = {{{"joints", tm->joints}, {"inverseBindMatrices", g.accessor(binds, 5126, "MAT4", 16)}}};

    // "bend": the middle joint leans over and back, the top one nods; "turn":
    // the base turns a quarter about its axis and slides, which limbs cannot.
    std::vector<float> times = {0, 0.5f, 1.0f};
    int t_acc = g.accessor(times, 5126, "SCALAR", 1);
    auto keys = [&](int node, double x, double y, double z, double degrees) {
        DQuat rest = tm->rotation[node], turned = dquat_mul(rest, gltf_axis_angle(x, y, z, degrees));
        std::vector<float> out;
        for (const DQuat &q : {rest, turned, rest}) out.insert(out.end(), {(float)q.x, (float)q.y, (float)q.z, (float)q.w});
        return g.accessor(out, 5126, "VEC4", 4);
    };
    int bend_middle = keys(TM_MIDDLE, 0, 0, 1, 40), bend_top = keys(TM_TOP, 1, 0, 0, -30);
    int turn_base = keys(TM_BASE, 0, 1, 0, 90);
    std::vector<float> slide = {0, 0.5f, 0, 0.1f, 0.5f, 0, 0, 0.5f, 0};
    int slide_acc = g.accessor(slide, 5126, "VEC3", 3);
    g.doc["animations"] = {
        {{"name", "bend"},
         {"samplers", {{{"input", t_acc}, {"output", bend_middle}}, {{"input", t_acc}, {"output", bend_top}}}},
         {"channels",
          {{{"sampler", 0}, {"target", {{"node", TM_MIDDLE}, {"path", "rotation"}}}},
           {{"sampler", 1}, {"target", {{"node", TM_TOP}, {"path", "rotation"}}}}}}},
        {{"name", "turn"},
         {"samplers", {{{"input", t_acc}, {"output", turn_base}}, {{"input", t_acc}, {"output", slide_acc}}}},
         {"channels",
          {{{"sampler", 0}, {"target", {{"node", TM_BASE}, {"path", "rotation"}}}},
           {{"sampler", 1}, {"target", {{"node", TM_BASE}, {"path", "translation"}}}}}}}};
}

// The badge: a triangle and a line (its first two corners) in a mesh
// without a skin on a node under the top joint, placed 0.2 up its axis and
// turned.
inline const std::vector<float> &test_model_badge()
{
    static const std::vector<float> points = {0, 0, 0, 0.1f, 0.3f, 0, 0, 0.2f, 0.1f};
    return points;
}
inline DMat4 test_model_badge_place()
{
    return dmat4_trs(DVec3{0, 0.2, 0}, gltf_axis_angle(0, 1, 0, 45), DVec3{1, 1, 1});
}
// The strap's ends, in the frames of the base and the top joint: a line
// joining the two, as two crossed ribbons of the given width.
inline DVec3 test_model_strap_end(int k)
{
    return k == 0 ? DVec3{0.3, 0.2, 0} : DVec3{0.3, 0.5, 0};
}

// The test model as a modelling tool may write it in parts: the cap a mesh
// node of its own ("cap", node TM_NODES) whose skin lists the joints in
// another order, in a bind space of its own (moved and turned); the badge
// (node TM_NODES + 1) under the top joint; the strap among the column's
// primitives, skinned; and the badge's mesh once more at the scene's root
// (node TM_NODES + 2), which follows no joint.
inline void test_model_parts(const TestModel &whole, TestModel *parts, double ribbon_width)
{
    using nlohmann::json;
    const TestModel &tm = whole;
    *parts = whole;
    GltfModel &g = parts->gltf;
    const std::vector<int> cap_joints = {TM_TOP, TM_BASE, TM_MIDDLE};
    DMat4 x = dmat4_trs(DVec3{0.3, -2, 1}, gltf_axis_angle(0, 0.6, 0.8, 70), DVec3{1, 1, 1}),
          x_inverse = dmat4_rigid_inverse(x);
    std::vector<float> positions, binds;
    std::vector<uint8_t> joints;
    for (const TestModelVertex &v : tm.vertices) {
        DVec3 p = dmat4_point(x, v.position);
        positions.insert(positions.end(), {(float)p.x, (float)p.y, (float)p.z});
        for (int k = 0; k < 2; k++)
            joints.push_back((uint8_t)(std::find(cap_joints.begin(), cap_joints.end(), tm.joints[v.joints[k]]) -
                                       cap_joints.begin()));
        joints.insert(joints.end(), {0, 0});
    }
    for (int node : cap_joints) {
        DMat4 inv = dmat4_mul(dmat4_rigid_inverse(test_model_world(tm, tm.translation, tm.rotation, node)), x_inverse);
        for (double v : inv.m) binds.push_back((float)v);
    }
    json cap = g.doc["meshes"][0]["primitives"][1];
    g.doc["meshes"][0]["primitives"].erase(1);
    cap["attributes"]["POSITION"] = g.accessor(positions, 5126, "VEC3", 3);
    cap["attributes"]["JOINTS_0"] = g.accessor(joints, 5121, "VEC4", 4);
    g.doc["meshes"].push_back({{"primitives", {cap}}});
    g.doc["skins"].push_back({{"joints", cap_joints}, {"inverseBindMatrices", g.accessor(binds, 5126, "MAT4", 16)}});

    json badge = {{"POSITION", g.accessor(test_model_badge(), 5126, "VEC3", 3)}};
    g.doc["meshes"].push_back({{"primitives",
                                {{{"attributes", badge}, {"material", 1}, {"mode", 4}},
                                 {{"attributes", badge}, {"indices", g.accessor(std::vector<uint16_t>{0, 1}, 5123, "SCALAR", 1)},
                                  {"mode", 1}}}}});
    DMat4 place = test_model_badge_place();
    g.doc["nodes"].push_back({{"name", "cap"}, {"mesh", 1}, {"skin", 1}});
    g.doc["nodes"].push_back({{"name", "badge"},
                              {"mesh", 2},
                              {"translation", gltf_json(dmat4_translation(place))},
                              {"rotation", gltf_json(gltf_axis_angle(0, 1, 0, 45))}});
    g.doc["nodes"].push_back({{"name", "stray"}, {"mesh", 2}});
    g.doc["nodes"][TM_TOP]["children"] = {TM_NODES + 1};
    g.doc["scenes"][0]["nodes"] = {TM_ARMATURE, TM_MESH, TM_NODES, TM_NODES + 2};

    // The strap: from a on the base joint to b on the top joint; each
    // ribbon (a, b, b + w, a + w) as triangles (0, 1, 2), (0, 2, 3).
    DVec3 a = dmat4_point(test_model_world(tm, tm.translation, tm.rotation, TM_BASE), test_model_strap_end(0));
    DVec3 b = dmat4_point(test_model_world(tm, tm.translation, tm.rotation, TM_TOP), test_model_strap_end(1));
    DVec3 d = dvec3_sub(b, a);
    DVec3 w1 = {d.y, -d.x, 0}; // square to d, then w2 square to both
    DVec3 w2 = dvec3_cross(d, w1);
    std::vector<float> strap;
    std::vector<uint8_t> strap_joints;
    int base_joint = (int)(std::find(tm.joints.begin(), tm.joints.end(), TM_BASE) - tm.joints.begin());
    int top_joint = (int)(std::find(tm.joints.begin(), tm.joints.end(), TM_TOP) - tm.joints.begin());
    for (DVec3 w : {w1, w2}) {
        DVec3 across = dvec3_scale(w, ribbon_width / dvec3_length(w));
        for (int corner = 0; corner < 4; corner++) {
            bool at_a = corner == 0 || corner == 3;
            DVec3 p = at_a ? a : b;
            if (corner >= 2) p = dvec3_add(p, across);
            strap.insert(strap.end(), {(float)p.x, (float)p.y, (float)p.z});
            strap_joints.insert(strap_joints.end(), {(uint8_t)(at_a ? base_joint : top_joint), 0, 0, 0});
        }
    }
    std::vector<float> strap_weights;
    for (int v = 0; v < 8; v++) strap_weights.insert(strap_weights.end(), {1, 0, 0, 0});
    json strap_attributes = {{"POSITION", g.accessor(strap, 5126, "VEC3", 3)},
                             {"JOINTS_0", g.accessor(strap_joints, 5121, "VEC4", 4)},
                             {"WEIGHTS_0", g.accessor(strap_weights, 5126, "VEC4", 4)}};
    std::vector<uint16_t> strap_indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    g.doc["meshes"][0]["primitives"].push_back({{"attributes", strap_attributes},
                                                {"indices", g.accessor(strap_indices, 5123, "SCALAR", 1)},
                                                {"material", 1},
                                                {"mode", 4}});
}

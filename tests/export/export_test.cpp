// The exporter, run as users run it: the documents it writes, checked by the
// glTF validator, read back here and posed against the viewer's deformation.
#include <math.h>
#include <stdlib.h>

#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "lib/palette.h"
#include "tests/consumer.h"
#include "tests/export/fixture_character.h"
#include "tests/fixture.h"
#include "lib/character.h"
#include "tools/export/gltf.h"
#include "tools/inspect/inspect_walk.h"
#include "tools/kit/image.h"

using nlohmann::json;

namespace {

// ---- reading a written .gltf back

struct Gltf {
    json doc;
    std::string bin;
    std::string dir;
};

Gltf gltf_read(const std::string &path)
{
    Gltf g;
    g.doc = json::parse(file_text(path));
    g.dir = path.substr(0, path.find_last_of('/') + 1);
    if (g.doc.contains("buffers")) g.bin = file_text(g.dir + g.doc["buffers"][0]["uri"].get<std::string>());
    return g;
}

// Every component of an accessor as a double, element after element.
std::vector<double> accessor_values(const Gltf &g, int index)
{
    const json &a = g.doc["accessors"][index];
    const json &view = g.doc["bufferViews"][a["bufferView"].get<int>()];
    static const std::map<std::string, int> width = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT4", 16}};
    size_t n = a["count"].get<size_t>() * width.at(a["type"].get<std::string>());
    const char *p = g.bin.data() + view["byteOffset"].get<size_t>() + a.value("byteOffset", 0);
    std::vector<double> out;
    for (size_t i = 0; i < n; i++) {
        switch (a["componentType"].get<int>()) {
        case 5121: out.push_back(((const uint8_t *)p)[i]); break;
        case 5123: out.push_back(((const uint16_t *)p)[i]); break;
        case 5125: out.push_back(((const uint32_t *)p)[i]); break;
        default: out.push_back(((const float *)p)[i]); break;
        }
    }
    return out;
}

std::string export_path(const std::string &name)
{
    return fixture_dir() + name;
}

CommandRun export_run(const std::string &bed, const std::string &out, const std::string &options = "")
{
    return command_run(std::string(TALVO_EXPORT) + " " + bed + " " + out + " " + options);
}

std::string node_modules_missing(const char *package)
{
    std::string modules = TALVO_NODE_MODULES;
    if (command_run("test -d " + modules + "/" + package).status == 0) return "";
    return std::string(package) + " is not installed in " + modules + " (tests/run.sh installs it)";
}

// What three.js makes of a .glb (tests/export/pose_three.mjs): per mesh its
// kind and material, per vertex its limb, and every vertex's world position
// at rest and at every key of every animation.
json three_pose(const std::string &glb)
{
    CommandRun run = command_run("node " TALVO_POSE_THREE_JS " " TALVO_NODE_MODULES " " + glb);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "three.js warns about " << glb;
    return run.status == 0 ? json::parse(run.out) : json();
}

// Poses the export in three.js at every key of every animation and compares
// every vertex (lines included) with the viewer's deformation of the same
// pose (skel_deform with ItrpQuaternionList set to the pose's rotations),
// turned to y-up, scaled to metres and moved by the character node. The
// animations must come in the order given. On the ground, the lowest vertex
// at rest is at height 0; else the model's origin is glTF's.
void expect_three_follows_viewer(const std::string &bed, const std::string &glb, double scale,
                                 const std::vector<std::string> &animations, bool on_ground = true)
{
    std::string missing = node_modules_missing("three");
    ASSERT_EQ(missing, "");
    json three = three_pose(glb);
    ASSERT_TRUE(three.contains("animations"));
    const std::vector<double> origin = three["origin"].get<std::vector<double>>();
    EXPECT_EQ(origin[0], 0);
    EXPECT_EQ(origin[2], 0);
    double lowest = HUGE_VAL;
    for (size_t i = 1; i < three["rest"].size(); i += 3) lowest = std::min(lowest, three["rest"][i].get<double>());
    if (on_ground) EXPECT_NEAR(lowest, 0, 1e-6 * (1 + scale));
    else EXPECT_EQ(origin[1], 0);
    Character &c = *character_load(bed.c_str());
    const Real *real = c.retr->real;
    // A vertex is found by its rest position and its limb: two vertices with
    // both in common move alike.
    typedef std::tuple<int, int, int, int> Key;
    auto key_of = [&](int32_t v) {
        const Vertex &p = real->VertexList[v];
        return Key{p.x, p.y, p.z, c.sntr->skin->SkinList[v]};
    };
    std::map<Key, int32_t> vertex_of;
    for (int32_t v = 0; v < real->VertexCount; v++) vertex_of[key_of(v)] = v;
    std::set<Key> used;
    for (int32_t i = 0; i < real->LineFaceCount; i++) {
        // A line joining two limbs at one point is left out.
        Key a = key_of(real->LineFaceList[i].Index[0]), b = key_of(real->LineFaceList[i].Index[1]);
        if (std::get<3>(a) == std::get<3>(b) || std::make_tuple(std::get<0>(a), std::get<1>(a), std::get<2>(a)) !=
                                                     std::make_tuple(std::get<0>(b), std::get<1>(b), std::get<2>(b)))
            used.insert({a, b});
    }
    for (int32_t i = 0; i < real->TrisFaceCount; i++)
        for (int16_t v : real->TrisFaceList[i].Index) used.insert(key_of(v));
    for (int32_t i = 0; i < real->QuadFaceCount; i++)
        for (int16_t v : real->QuadFaceList[i].Index) used.insert(key_of(v));

    // Each three.js vertex: the shape vertex at its rest position, or for a
    // ribbon's far edge the line's end it was moved across from.
    const std::vector<double> rest = three["rest"].get<std::vector<double>>();
    const std::vector<int> limbs = three["limbs"].get<std::vector<int>>();
    ASSERT_EQ(rest.size(), 3 * limbs.size());
    std::vector<int32_t> shape_vertex(limbs.size(), -1);
    std::vector<double> across(limbs.size(), 0);
    std::set<Key> covered;
    for (size_t v = 0; v < limbs.size(); v++) {
        // y-up metres back to z-up model units: (x, y, z) -> (x, -z, y).
        double p[3] = {rest[3 * v] / scale, -rest[3 * v + 2] / scale, (rest[3 * v + 1] - origin[1]) / scale};
        Key key{(int)lround(p[0]), (int)lround(p[1]), (int)lround(p[2]), limbs[v]};
        bool exact = fabs(p[0] - std::get<0>(key)) + fabs(p[1] - std::get<1>(key)) + fabs(p[2] - std::get<2>(key)) < 1e-3;
        auto found = exact ? vertex_of.find(key) : vertex_of.end();
        if (found != vertex_of.end()) {
            shape_vertex[v] = found->second;
            covered.insert(found->first);
            continue;
        }
        for (const Key &k : used) {
            double d = hypot(hypot(p[0] - std::get<0>(k), p[1] - std::get<1>(k)), p[2] - std::get<2>(k));
            if (std::get<3>(k) == limbs[v] && fabs(d - GLTF_RIBBON_WIDTH) < 1e-3) {
                shape_vertex[v] = vertex_of[k];
                across[v] = d * scale;
            }
        }
        ASSERT_GE(shape_vertex[v], 0) << "no vertex at the rest position of three.js vertex " << v;
    }
    EXPECT_EQ(covered, used) << "every vertex that a face uses is exported";

    std::vector<const Motn *> motions;
    for (const Motn *m = c.motions->next; m; m = m->next) motions.push_back(m);
    ASSERT_EQ(three["animations"].size(), animations.size());
    for (size_t a = 0; a < animations.size(); a++) {
        const json &animation = three["animations"][a];
        ASSERT_EQ(animation["name"], animations[a]);
        const Motn *m = nullptr;
        for (const Motn *candidate : motions)
            if (animations[a] == candidate->motn.Name) m = candidate;
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(animation["keys"].size(), (size_t)m->motn.PoseCount + 1);
        for (int key = 0; key <= m->motn.PoseCount; key++) {
            motn_apply((Motn *)m, c.pose, key % m->motn.PoseCount);
            skel_pose_quaternions(c.pose);
            for (int32_t i = 0; i < c.sktr->skel->LimbCount; i++)
                c.pose->ItrpQuaternionList[i] = c.pose->BQuaternionList[i];
            skel_deform(c.sktr, c.pose);
            const std::vector<double> posed = animation["keys"][key].get<std::vector<double>>();
            for (size_t v = 0; v < limbs.size(); v++) {
                const Vec3 &q = c.pose->VertexList[shape_vertex[v]];
                // z-up to y-up: (x, y, z) -> (x, z, -y).
                double expected[3] = {q.x * scale, q.z * scale + origin[1], -q.y * scale};
                double tolerance = 1e-4 * scale * (1 + fabs(q.x) + fabs(q.y) + fabs(q.z));
                double d[3];
                for (int r = 0; r < 3; r++) d[r] = posed[3 * v + r] - expected[r];
                if (across[v] == 0) {
                    for (int r = 0; r < 3; r++)
                        ASSERT_NEAR(d[r], 0, tolerance) << animations[a] << " key " << key << " vertex " << shape_vertex[v];
                } else {
                    // A ribbon's far edge keeps its distance from the end it moves with.
                    ASSERT_NEAR(hypot(hypot(d[0], d[1]), d[2]), across[v], tolerance)
                        << animations[a] << " key " << key << " ribbon of vertex " << shape_vertex[v];
                }
            }
        }
    }
}

std::string validator_report(const std::string &file)
{
    std::string modules = TALVO_NODE_MODULES;
    CommandRun probe = command_run("test -d " + modules + "/gltf-validator");
    if (probe.status != 0) return "gltf-validator is not installed in " + modules + " (tests/run.sh installs it)";
    CommandRun run = command_run("NODE_PATH=" + modules + " node " + TALVO_VALIDATE_JS + " " + file);
    return run.out + run.err;
}

} // namespace

TEST(Export, FixturesValidateAsGltfAndGlb)
{
    NEED_CONSUMER(consumer_program("node"));
    NEED_CONSUMER(consumer_path(TALVO_NODE_MODULES "/gltf-validator", "gltf-validator (npm)"));
    std::string full = fixture_character("valid"), minimal = fixture_minimal("small");
    for (const auto &[bed, name] : {std::pair{full, "valid.gltf"}, {full, "valid.glb"}, {minimal, "small.gltf"},
                                    {minimal, "small.glb"}}) {
        CommandRun run = export_run(bed, export_path(name));
        ASSERT_EQ(run.status, 0) << run.err;
        std::string report = validator_report(export_path(name));
        EXPECT_EQ(report.rfind("errors 0 warnings 0", 0), 0u) << name << ":\n" << report;
    }
}

// Two limbs, a line within each of them, one joining them and one joining
// them at one point; a motion that bends the second limb.
std::string fixture_joined_lines(const std::string &name)
{
    std::vector<Limb> limbs = {make_limb(-1, 0), make_limb(0, 10)};
    limb_skel_angle(&limbs[1], 20, 0, 30);
    ShapeRecords real;
    real.name = "joined";
    real.vertices = {{0, 0, 0}, {4, 0, 0}, {0, 4, 1}, {1, 9, 0}, {5, 9, 2}, {1, 12, 1}, {3, 3, 3}, {3, 3, 3}};
    std::vector<int16_t> skin = {0, 0, 0, 1, 1, 1, 0, 1};
    real.tris = {tris_face(0, 1, 2), tris_face(3, 4, 5)};
    real.lines = {line_face(0, 1), line_face(3, 5), line_face(2, 3), line_face(6, 7)};
    MotionRecord bend = motion_record("bend", 2, 3);
    motion_angle(bend, 0, 1, 1) = 40;
    motion_angle(bend, 2, 1, 2) = 200;
    motion_angle(bend, 1, 0, 2) = 17;
    std::string dir = name + "_";
    fixture_file(dir + "real.iff", real_file(real));
    fixture_file(dir + "skel.iff", skel_file(limbs));
    fixture_file(dir + "skin.iff", skin_file(skin));
    fixture_file(dir + "motn.iff", motn_file({bend}));
    return fixture_text(name + ".bed", bed_text(dir + "real.iff", dir + "skin.iff", dir + "skel.iff", dir + "motn.iff"));
}

// three.js draws line primitives of a skinned mesh unskinned: lines within
// a limb hang under its node, lines joining two limbs are skinned ribbons.
// Any scale applies alike to the mesh, the skeleton and the lines.
TEST(Export, ThreeJsPosesSkinAndLinesAsViewerAtEveryKey)
{
    NEED_CONSUMER(consumer_program("node"));
    NEED_CONSUMER(consumer_path(TALVO_NODE_MODULES "/three", "three (npm)"));
    struct Case {
        std::string bed, file, options;
        double scale;
        std::vector<std::string> animations;
        bool on_ground = true;
    } cases[] = {
        // The viewer's list holds the motion read last first; motions that
        // cannot drive the skeleton are left out.
        {fixture_character("posed"), "posed.glb", "", GLTF_DEFAULT_SCALE, {"wave", "walk"}},
        {fixture_character("posed_m"), "posed_m.glb", "-m walk --scale 2.5", 2.5, {"walk", "wave"}},
        {fixture_joined_lines("joined"), "joined.glb", "--scale 0.01", 0.01, {"bend"}},
        {fixture_character("posed_origin"), "posed_origin.glb", "--origin model", GLTF_DEFAULT_SCALE, {"wave", "walk"},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        CommandRun run = export_run(c.bed, export_path(c.file), c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        expect_three_follows_viewer(c.bed, export_path(c.file), c.scale, c.animations, c.on_ground);
    }
    CommandRun run = export_run(fixture_joined_lines("joined_warn"), export_path("joined_warn.glb"));
    EXPECT_NE(run.err.find("1 lines join two limbs at one point and are not exported"), std::string::npos) << run.err;
    json three = three_pose(export_path("joined.glb"));
    std::map<std::string, json> objects;
    for (const json &o : three["objects"]) objects[o["name"]] = o;
    EXPECT_EQ(objects["limb_0_lines"]["kind"], "lines");
    EXPECT_EQ(objects["limb_0_lines"]["limb"], 0);
    EXPECT_EQ(objects["limb_1_lines"]["limb"], 1);
    // The joining line: two ribbons of two triangles, skinned.
    EXPECT_EQ(objects["joined_lines"]["kind"], "skinned");
}

// Each joint takes its limb's name from the skeleton file, all of the
// field's nine bytes when no zero ends it; a limb without one is "limb N",
// and a name an earlier limb took gets a number.
TEST(Export, JointsNamedAfterTheirLimbs)
{
    std::string bed = fixture_character("named");
    Character *c = character_load(bed.c_str());
    std::vector<Limb> limbs(c->sktr->skel->LimbList, c->sktr->skel->LimbList + c->sktr->skel->LimbCount);
    ASSERT_EQ(limbs.size(), 4u);
    const char *names[] = {"shoulders", "arm", "", "arm"};
    for (int i = 0; i < 4; i++) {
        memset(limbs[i].Unused, 0, sizeof limbs[i].Unused);
        memcpy(limbs[i].Unused, names[i], strlen(names[i]));
    }
    fixture_file("named_skel.iff", skel_file(limbs));
    CommandRun run = export_run(bed, export_path("named.gltf"));
    ASSERT_EQ(run.status, 0) << run.err;
    Gltf g = gltf_read(export_path("named.gltf"));
    std::vector<std::string> joints;
    for (int i = 0; i < 4; i++) joints.push_back(g.doc["nodes"][i]["name"]);
    EXPECT_EQ(joints, (std::vector<std::string>{"shoulders", "arm", "limb 2", "arm2"}));
}

TEST(Export, DocumentFollowsShapeSkeletonAndMotions)
{
    std::string bed = fixture_character("doc");
    CommandRun run = export_run(bed, export_path("doc.gltf"), "-t 0.5 --scale 1");
    ASSERT_EQ(run.status, 0) << run.err;
    // Motions that cannot drive the skeleton are named and left out.
    EXPECT_NE(run.err.find("motion short has 3 limbs, fewer than the skeleton's 4, and is not exported"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("motion still has no poses and is not exported"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("wrote " + export_path("doc.gltf") + ": "), std::string::npos) << run.out;

    Gltf g = gltf_read(export_path("doc.gltf"));
    const json &nodes = g.doc["nodes"];
    // Limb nodes follow Parent; the character node holds the root and moves
    // it up so that the lowest vertex (z = -3) stands at height 0; the root's
    // node turns z-up to y-up.
    // Lines hang under their limb's node: nodes 8 and 9 after the limbs,
    // the character node and a mesh node per material.
    EXPECT_EQ(nodes[0]["children"], json({1, 3, 8}));
    EXPECT_EQ(nodes[3]["children"], json({9}));
    EXPECT_EQ(nodes[1]["children"], json({2}));
    EXPECT_EQ(nodes[4]["name"], "character");
    EXPECT_EQ(nodes[4]["children"], json({0}));
    EXPECT_FALSE(nodes[4].contains("rotation"));
    EXPECT_EQ(nodes[4]["translation"], json({0.0, 3.0, 0.0}));
    EXPECT_NEAR(nodes[0]["rotation"][0].get<double>(), -sqrt(0.5), 1e-12);
    EXPECT_NEAR(nodes[0]["rotation"][3].get<double>(), sqrt(0.5), 1e-12);
    // Every limb's length on its node, in model units.
    for (int i = 0; i < 4; i++) EXPECT_EQ(nodes[i]["extras"]["talvo_length"], json(std::vector<int>{0, 10, 6, 8}[i])) << i;
    // Limb 2 starts at limb 1's end (its length along y) plus its offset.
    EXPECT_EQ(nodes[2]["translation"], json({1.0, 10.0, 0.0}));
    // A limb on the root: the root ends where it starts.
    EXPECT_EQ(nodes[3]["translation"], json({0.0, 0.0, 0.0}));
    EXPECT_EQ(g.doc["scenes"][0]["nodes"], json({4, 5, 6, 7}));
    // Each mesh node's skin lists the joints its vertices are bound to.
    std::map<std::string, json> skin_of;
    for (int n = 5; n <= 7; n++) skin_of[nodes[n]["name"]] = g.doc["skins"][nodes[n]["skin"].get<int>()];
    EXPECT_EQ(skin_of["fixture untextured"]["joints"], json({1, 2, 3}));
    EXPECT_EQ(skin_of["fixture mask"]["joints"], json({0}));
    EXPECT_EQ(nodes[8]["name"], "limb 0 lines");

    // Primitives: textured triangles and quads per texture, black for the
    // untextured faces, lines white with mode LINES in each limb's frame.
    std::map<std::string, json> by_material;
    for (const json &mesh : g.doc["meshes"]) {
        ASSERT_EQ(mesh["primitives"].size(), 1u);
        by_material[g.doc["materials"][mesh["primitives"][0]["material"].get<int>()]["name"]] = mesh["primitives"][0];
    }
    ASSERT_EQ(by_material.size(), 4u);
    const json &limb3_lines = g.doc["meshes"][nodes[9]["mesh"].get<int>()]["primitives"][0];
    EXPECT_EQ(limb3_lines["mode"], 1);
    EXPECT_EQ(accessor_values(g, limb3_lines["indices"].get<int>()).size(), 2u);
    EXPECT_FALSE(limb3_lines["attributes"].contains("JOINTS_0"));
    // Lit materials unless --unlit.
    EXPECT_FALSE(g.doc.contains("extensionsUsed"));
    for (const json &material : g.doc["materials"]) EXPECT_FALSE(material.contains("extensions"));
    EXPECT_EQ(g.doc["materials"][by_material["untextured"]["material"].get<int>()]["pbrMetallicRoughness"]
                   ["baseColorFactor"],
              json({0.0, 0.0, 0.0, 1.0}));
    // Untextured: triangle 1 and quad 1, as (1, 2, 3) and (1, 3, 4) of its corners.
    const json &black = by_material["untextured"];
    std::vector<double> pos = accessor_values(g, black["attributes"]["POSITION"].get<int>());
    std::vector<double> idx = accessor_values(g, black["indices"].get<int>());
    std::vector<std::vector<int>> corners;
    // Positions are where the scene shows them: (x, z + 3, -y) of the model's.
    for (double i : idx)
        corners.push_back({(int)lround(pos[3 * (int)i]), (int)lround(-pos[3 * (int)i + 2]), (int)lround(pos[3 * (int)i + 1] - 3)});
    std::vector<std::vector<int>> expected = {{3, -3, 3}, {5, -6, 1}, {4, -2, -1},                  // triangle 1
                                              {2, 2, 0},  {-2, 8, 1}, {-4, 9, -2},                 // quad 1: 1 2 3
                                              {2, 2, 0},  {-4, 9, -2}, {0, 11, 2}};                // quad 1: 1 3 4
    // Triangle 2 (vertices 9, 10, 11) uses the "mask" texture.
    EXPECT_EQ(corners, expected);
    EXPECT_FALSE(black["attributes"].contains("TEXCOORD_0"));

    // Texture coordinates are texel positions over the image's own size.
    const json &body = by_material["body"];
    std::vector<double> uv = accessor_values(g, body["attributes"]["TEXCOORD_0"].get<int>());
    std::set<std::pair<double, double>> uvs;
    for (size_t i = 0; i < uv.size(); i += 2) uvs.insert({uv[i], uv[i + 1]});
    std::set<std::pair<double, double>> expected_uv = {{0, 0}, {1, 0}, {1, 1}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}};
    EXPECT_EQ(uvs, expected_uv);
    EXPECT_FALSE(g.doc["materials"][body["material"].get<int>()].contains("alphaMode"));
    EXPECT_EQ(g.doc["materials"][by_material["mask"]["material"].get<int>()]["alphaMode"], "MASK");

    // One key per pose and one more that closes the cycle at pose 0.
    const json &walk = g.doc["animations"][1];
    EXPECT_EQ(walk["name"], "walk");
    // Per limb a rotation channel, then per limb a translation and a scale
    // channel that hold the joint, all on the same keys.
    EXPECT_EQ(walk["channels"].size(), 12u);
    EXPECT_EQ(walk["samplers"][0]["interpolation"], "LINEAR");
    EXPECT_EQ(walk["channels"][2]["target"], json({{"node", 2}, {"path", "rotation"}}));
    std::vector<double> times = accessor_values(g, walk["samplers"][0]["input"].get<int>());
    EXPECT_EQ(times, std::vector<double>({0, 0.5, 1.0, 1.5}));
    for (int c = 4; c < 12; c++) {
        const json &channel = walk["channels"][c], &sampler = walk["samplers"][channel["sampler"].get<int>()];
        int node = channel["target"]["node"].get<int>();
        EXPECT_EQ(node, (c - 4) / 2);
        EXPECT_EQ(channel["target"]["path"], c % 2 == 0 ? "translation" : "scale");
        EXPECT_EQ(sampler["input"], walk["samplers"][0]["input"]);
        std::vector<double> want = c % 2 == 0 ? nodes[node]["translation"].get<std::vector<double>>()
                                              : std::vector<double>{1, 1, 1};
        std::vector<double> keys = accessor_values(g, sampler["output"].get<int>());
        ASSERT_EQ(keys.size(), 12u);
        for (size_t k = 0; k < keys.size(); k++) EXPECT_EQ(keys[k], want[k % 3]) << "channel " << c << " key " << k / 3;
    }
    for (int c = 0; c < 4; c++) {
        const json &sampler = walk["samplers"][walk["channels"][c]["sampler"].get<int>()];
        std::vector<double> keys = accessor_values(g, sampler["output"].get<int>());
        ASSERT_EQ(keys.size(), 16u);
        double dot = 0;
        for (int k = 0; k < 4; k++) dot += keys[k] * keys[12 + k];
        EXPECT_NEAR(fabs(dot), 1.0, 1e-6) << "the last key is pose 0 again";
        // Neighbouring keys on one hemisphere: interpolation takes the shorter way.
        for (int key = 1; key < 4; key++) {
            double d = 0;
            for (int k = 0; k < 4; k++) d += keys[4 * (key - 1) + k] * keys[4 * key + k];
            EXPECT_GE(d, 0.0);
        }
    }
    EXPECT_EQ(g.doc["animations"][0]["name"], "wave");
}

TEST(Export, DefaultPoseTimeMatchesViewerSteps)
{
    std::string bed = fixture_character("timing");
    ASSERT_EQ(export_run(bed, export_path("timing.gltf")).status, 0);
    Gltf g = gltf_read(export_path("timing.gltf"));
    std::vector<double> times = accessor_values(g, g.doc["animations"][0]["samplers"][0]["input"].get<int>());
    EXPECT_NEAR(times[1], 5.0 / 30.0, 1e-7);
}

TEST(Export, TexturesArePngThroughPaletteWithTransparentIndex)
{
    std::string bed = fixture_character("png");
    ASSERT_EQ(export_run(bed, export_path("png.gltf")).status, 0);
    Gltf g = gltf_read(export_path("png.gltf"));
    struct Expected {
        const char *name;
        std::vector<int> indices;
        int channels;
    } textures[] = {{"body", {0, 1, 2, 127, 128, 159, 160, 254}, 3}, {"mask", {255, 192, 224, 255}, 4}};
    ASSERT_EQ(g.doc["images"].size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(g.doc["images"][i]["name"], textures[i].name);
        std::string file = g.dir + g.doc["images"][i]["uri"].get<std::string>();
        int width = 0, height = 0, channels = 0;
        std::vector<uint8_t> rgba;
        ASSERT_TRUE(png_read(file, PIXELS_RGBA, false, &width, &height, &rgba, nullptr, &channels)) << file;
        EXPECT_EQ(channels, textures[i].channels);
        for (size_t t = 0; t < textures[i].indices.size(); t++) {
            int index = textures[i].indices[t];
            std::vector<int> texel(rgba.begin() + 4 * t, rgba.begin() + 4 * t + 4);
            std::vector<int> want = index == 255 ? std::vector<int>{0, 0, 0, 0}
                                                 : std::vector<int>{palette_table[index][0], palette_table[index][1],
                                                                    palette_table[index][2], 255};
            EXPECT_EQ(texel, want) << textures[i].name << " texel " << t;
        }
    }
}

TEST(Export, GlbHoldsTheSameDocumentInOneFile)
{
    std::string bed = fixture_character("glb");
    ASSERT_EQ(export_run(bed, export_path("glb.glb")).status, 0);
    std::string glb = file_text(export_path("glb.glb"));
    ASSERT_GE(glb.size(), 28u);
    EXPECT_EQ(glb.substr(0, 4), "glTF");
    uint32_t total, json_length;
    memcpy(&total, glb.data() + 8, 4);
    memcpy(&json_length, glb.data() + 12, 4);
    EXPECT_EQ(total, glb.size());
    json doc = json::parse(glb.substr(20, json_length));
    EXPECT_FALSE(doc["buffers"][0].contains("uri"));
    for (const json &image : doc["images"]) {
        EXPECT_EQ(image["mimeType"], "image/png");
        EXPECT_FALSE(image.contains("uri"));
    }
    EXPECT_EQ(doc["animations"].size(), 2u);
}

TEST(Export, CommandLineAndFileErrors)
{
    std::string bed = fixture_character("errors"), out = export_path("out.gltf");
    struct Case {
        std::string args;
        std::string message; // the first line of standard error
        bool usage;          // followed by the usage
    } cases[] = {
        {"", "talvo_export: no character description given", true},
        {bed, "talvo_export: no output file given (.gltf or .glb)", true},
        {bed + " " + out + " -t 0", "talvo_export: -t needs a number from 1e-06 to 3600, not 0", true},
        {bed + " " + out + " --scale 0", "talvo_export: --scale needs a number from 1e-09 to 1e+09, not 0", true},
        {bed + " " + out + " --scale 1x", "talvo_export: --scale needs a number from 1e-09 to 1e+09, not 1x", true},
        {bed + " " + out + " --scale", "talvo_export: --scale needs a value", true},
        {bed + " " + out + " -x", "talvo_export: unknown option -x", true},
        {bed + " " + out + " --origin up", "talvo_export: --origin needs ground or model, not up", true},
        {bed + " " + out + " extra", "talvo_export: one argument too many: extra", true},
        {bed + " " + out + " -m nosuch", "no motion named nosuch (-m root exports them in list order)", false},
        {bed + " " + export_path("out.obj"), "talvo_export: the output file must end in .gltf or .glb: " + export_path("out.obj"), true},
        {fixture_dir() + "missing.bed " + out, "can't open " + fixture_dir() + "missing.bed", false},
        {bed + " " + fixture_dir() + "no/such/dir/out.glb", fixture_dir() + "no/such/dir/out.glb: can't write: No such file or directory", false},
    };
    for (const Case &c : cases) {
        CommandRun run = command_run(std::string(TALVO_EXPORT) + " " + c.args);
        EXPECT_EQ(run.status, 2) << c.args;
        std::string first = run.err.substr(0, run.err.find('\n'));
        if (c.usage) EXPECT_EQ(first, c.message) << c.args;
        else EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
        EXPECT_EQ(run.err.find("usage: talvo_export") != std::string::npos, c.usage) << c.args << "\n" << run.err;
        if (c.usage) {
            EXPECT_EQ(run.err.find("usage: talvo_export"), first.size() + 1) << c.args << "\n" << run.err;
        }
        EXPECT_EQ(run.out, "") << c.args;
    }
    CommandRun help = command_run(std::string(TALVO_EXPORT) + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: talvo_export", 0), 0u) << help.out;
    for (const char *option : {"--scale factor", "-t seconds", "-m name", "--unlit", "--origin where", "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.err, "");
    CommandRun version = command_run(std::string(TALVO_EXPORT) + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "talvo_export " TALVO_VERSION "\n");
}

// The tools' own refusals: one line "NAME: FILE: what is wrong", status 2,
// nothing on standard output and no file left behind, not even a part of
// a .gltf whose last file could not be written.
TEST(Export, OwnRefusalsAreOneLineAndLeaveNothing)
{
    std::string bed = TALVO_DEMO_BED, dir = fixture_dir() + "refusals/";
    ASSERT_EQ(command_run("mkdir -p " + dir + "taken.glb " + dir + "taken.gltf").status, 0);
    std::string before = command_output("ls -A " + dir);
    struct Case {
        std::string command, err;
    } cases[] = {
        {TALVO_EXPORT " " + bed + " " + dir + "x.glb -m nosuch",
         "talvo_export: " + bed + ": no motion named nosuch (-m root exports them in list order)\n"},
        {TALVO_EXPORT " " + bed + " " + dir + "none/x.glb",
         "talvo_export: " + dir + "none/x.glb: can't write: No such file or directory\n"},
        {TALVO_EXPORT " " + bed + " " + dir + "none/x.gltf",
         "talvo_export: " + dir + "none/x_0.png: can't write: No such file or directory\n"},
        {TALVO_EXPORT " " + bed + " " + dir + "taken.glb", "talvo_export: " + dir + "taken.glb: can't write: Is a directory\n"},
        // The images and the buffer are written before the document fails.
        {TALVO_EXPORT " " + bed + " " + dir + "taken.gltf",
         "talvo_export: " + dir + "taken.gltf: can't write: Is a directory\n"},
        {"{ " TALVO_INSPECT " " + bed + " >/dev/full; }", "talvo_inspect: standard output: can't write: No space left on device\n"},
    };
    for (const Case &c : cases) {
        CommandRun run = command_run(c.command);
        EXPECT_EQ(run.status, 2) << c.command;
        EXPECT_EQ(run.err, c.err) << c.command;
        EXPECT_EQ(run.out, "") << c.command;
        EXPECT_EQ(command_output("ls -A " + dir), before) << c.command;
    }
}

TEST(Export, DemoCharacterValidates)
{
    NEED_CONSUMER(consumer_program("node"));
    NEED_CONSUMER(consumer_path(TALVO_NODE_MODULES "/gltf-validator", "gltf-validator (npm)"));
    for (const auto &[name, options] : {std::pair{"demo.gltf", ""}, {"demo.glb", ""}, {"demo_unlit.glb", "--unlit"}}) {
        CommandRun run = export_run(TALVO_DEMO_BED, export_path(name), options);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string report = validator_report(export_path(name));
        EXPECT_EQ(report.rfind("errors 0 warnings 0", 0), 0u) << name << ":\n" << report;
    }
}

// The demo in three.js: 1.77 m tall by default, textured lit materials (flat
// ones with --unlit), the viewer's motions in its list order from STAND_2,
// every vertex where the viewer puts it at every key.
TEST(Export, DemoInThreeJsStandsPosesAndShowsAsViewer)
{
    NEED_CONSUMER(consumer_program("node"));
    NEED_CONSUMER(consumer_path(TALVO_NODE_MODULES "/three", "three (npm)"));
    CommandRun run = export_run(TALVO_DEMO_BED, export_path("demo_three.glb"));
    ASSERT_EQ(run.status, 0) << run.err;
    expect_three_follows_viewer(TALVO_DEMO_BED, export_path("demo_three.glb"), GLTF_DEFAULT_SCALE,
                                {"STAND_2", "WALK", "RUN", "WAVE", "JUMP"});
    json three = three_pose(export_path("demo_three.glb"));
    std::vector<double> rest = three["rest"].get<std::vector<double>>();
    double lo = rest[1], hi = rest[1];
    for (size_t i = 1; i < rest.size(); i += 3) lo = std::min(lo, rest[i]), hi = std::max(hi, rest[i]);
    EXPECT_NEAR(hi - lo, 1.773, 1e-6);
    EXPECT_NEAR(lo, 0, 1e-6) << "the figure stands on the ground";
    int lines = 0;
    for (const json &o : three["objects"]) {
        if (o["kind"] == "lines") {
            lines++;
            continue;
        }
        EXPECT_EQ(o["kind"], "skinned") << o;
        EXPECT_EQ(o["material"], "MeshStandardMaterial") << o;
        EXPECT_EQ(o["textured"], o["name"] != "kep_untextured") << o;
    }
    // Belt stitching on the hips, laces on each foot.
    EXPECT_EQ(lines, 3);

    ASSERT_EQ(export_run(TALVO_DEMO_BED, export_path("demo_three_unlit.glb"), "--unlit -m RUN").status, 0);
    json unlit = three_pose(export_path("demo_three_unlit.glb"));
    std::vector<std::string> names;
    for (const json &a : unlit["animations"]) names.push_back(a["name"]);
    EXPECT_EQ(names, std::vector<std::string>({"RUN", "WAVE", "JUMP", "STAND_2", "WALK"}));
    for (const json &o : unlit["objects"])
        if (o["kind"] == "skinned") {
            EXPECT_EQ(o["material"], "MeshBasicMaterial") << o;
        }
}

// f3d from Debian frames a model by its raw positions: the whole figure
// shows, with a margin on every side (the head not cut off), in the
// textures' colours (f3d draws textured faces of unlit materials white).
TEST(Export, DemoInF3dShowsWholeFigureInTextureColours)
{
    NEED_CONSUMER(consumer_program("f3d"));
    ASSERT_EQ(export_run(TALVO_DEMO_BED, export_path("demo_f3d.glb")).status, 0);
    std::string png = export_path("demo_f3d.png");
    // At f3d's own picture size, as a user runs it: a wide picture, which the
    // figure fills from top to bottom.
    CommandRun run = command_run(std::string("bash " TALVO_WITH_XVFB " f3d --output ") + png + " " +
                                 export_path("demo_f3d.glb"));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    int image_width = 0, image_height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(png_read(png, PIXELS_RGB, false, &image_width, &image_height, &rgb)) << png;
    // The figure: every pixel unlike the corner's background. Red shirt,
    // teal trousers and skin are coloured; a silhouette is white.
    int figure = 0, white = 0, red = 0, teal = 0;
    int width = image_width, height = image_height;
    int left = width, right = -1, top = height, bottom = -1;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
        if (abs(r - rgb[0]) + abs(g - rgb[1]) + abs(b - rgb[2]) < 12) continue;
        int x = (int)(i / 3) % width, y = (int)(i / 3) / width;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        figure++;
        white += r > 200 && g > 200 && b > 200;
        red += r > g + 40 && r > b + 40;
        teal += g >= r + 8 && b >= r + 8;
    }
    EXPECT_GT(figure, 5000) << "the figure fills a good part of the picture";
    EXPECT_LT(white, figure / 20) << white << " of " << figure << " pixels white";
    EXPECT_GT(red, figure / 10) << red << " of " << figure << " pixels red";
    EXPECT_GT(teal, figure / 10) << teal << " of " << figure << " pixels teal";
    int margin = 5;
    std::string box = "figure from (" + std::to_string(left) + ", " + std::to_string(top) + ") to (" +
                      std::to_string(right) + ", " + std::to_string(bottom) + ")";
    EXPECT_GE(top, margin) << box;
    EXPECT_LT(bottom, height - margin) << box;
    EXPECT_GE(left, margin) << box;
    EXPECT_LT(right, width - margin) << box;
    EXPECT_GT(bottom - top, height / 3) << "framed to fill the picture: " << box;
}

// The export and the summary as library functions, called as a program
// that holds many characters calls them: on threads at once, into memory,
// past a character that does not load. Each thread's .glb is the bytes
// talvo_export writes.
TEST(Export, LibraryCallsOnThreadsGiveTheCommandsFileAndSurviveADamagedCharacter)
{
    ASSERT_EQ(export_run(TALVO_DEMO_BED, export_path("demo_memory.glb")).status, 0);
    std::string file = file_text(export_path("demo_memory.glb"));
    std::string missing = fixture_dir() + "no_such.bed";
    Character *c = character_load(TALVO_DEMO_BED);
    GltfOptions options = {GLTF_POSE_SECONDS, GLTF_DEFAULT_SCALE, false, nullptr};
    GltfOptions first = options;
    first.first_motion = motn_default_name(TALVO_DEMO_BED, "root");
    std::vector<uint8_t> glb[3];
    bool done[3] = {false, false, true}, summed = true;
    Refusal failed;
    CharacterSummary summary;
    std::string report;
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        Refusal error;
        done[0] = gltf_export_bed(TALVO_DEMO_BED, &options, nullptr, &glb[0], &error);
    });
    threads.emplace_back([&] {
        GltfAsset asset;
        Refusal error;
        done[1] = gltf_build(c, &first, &asset, &error);
        gltf_glb(&asset, &glb[1]);
    });
    threads.emplace_back([&] { done[2] = gltf_export_bed(missing.c_str(), &options, nullptr, &glb[2], &failed); });
    threads.emplace_back([&] { summed = inspect_summary_of(missing.c_str(), &summary, &report); });
    for (std::thread &t : threads) t.join();
    character_free(c);
    for (int t = 0; t < 2; t++) {
        EXPECT_TRUE(done[t]) << t;
        EXPECT_TRUE(std::string(glb[t].begin(), glb[t].end()) == file) << "thread " << t;
    }
    EXPECT_FALSE(done[2]);
    EXPECT_EQ(failed.file, missing);
    EXPECT_NE(failed.text.find("can't open " + missing), std::string::npos) << failed.text;
    EXPECT_TRUE(glb[2].empty());
    EXPECT_FALSE(summed);
    EXPECT_EQ(report, failed.text);
}

TEST(Inspect, SummaryOfTheDemo)
{
    Character *c = character_load(TALVO_DEMO_BED);
    CharacterSummary s;
    inspect_summary(c, &s);
    character_free(c);
    EXPECT_EQ(s.shape, "kep");
    EXPECT_EQ(s.limbs, 17);
    EXPECT_EQ(s.vertices, 1258);
    EXPECT_EQ(s.triangle_faces + s.quad_faces, 1116);
    EXPECT_EQ(s.textured_faces, 1100);
    EXPECT_EQ(s.textures, 6);
    std::vector<std::string> names;
    for (const CharacterSummary::Motion &m : s.motions) {
        names.push_back(m.name);
        EXPECT_GT(m.poses, 0) << m.name;
    }
    EXPECT_EQ(names, std::vector<std::string>({"STAND_2", "WALK", "RUN", "WAVE", "JUMP"}));
}

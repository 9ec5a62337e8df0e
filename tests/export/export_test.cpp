// The exporter, run as users run it: the documents it writes, checked by the
// glTF validator, read back here and posed against the viewer's deformation.
#include <math.h>
#include <png.h>
#include <stdlib.h>

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "lib/palette.h"
#include "tests/export/tool_run.h"
#include "tests/fixture.h"
#include "lib/character.h"
#include "tools/export/gltf.h"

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

// Column-major 4 x 4 transforms.
struct Mat4 {
    double m[16];
};

Mat4 mat4_mul(const Mat4 &a, const Mat4 &b)
{
    Mat4 r;
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            double s = 0;
            for (int k = 0; k < 4; k++) s += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}

Mat4 mat4_trs(const double t[3], const double q[4])
{
    double x = q[0], y = q[1], z = q[2], w = q[3];
    Mat4 r = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0, 2 * (x * y - z * w),
               1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0, 2 * (x * z + y * w), 2 * (y * z - x * w),
               1 - 2 * (x * x + y * y), 0, t[0], t[1], t[2], 1}};
    return r;
}

// World transform of every node with the rotations of one key of one
// animation (or the nodes' own rotations for animation -1).
std::vector<Mat4> node_worlds(const Gltf &g, int animation, int key)
{
    const json &nodes = g.doc["nodes"];
    std::vector<std::vector<double>> rotation(nodes.size());
    for (size_t i = 0; i < nodes.size(); i++)
        rotation[i] = nodes[i].value("rotation", std::vector<double>{0, 0, 0, 1});
    if (animation >= 0) {
        const json &anim = g.doc["animations"][animation];
        for (const json &channel : anim["channels"]) {
            const json &sampler = anim["samplers"][channel["sampler"].get<int>()];
            std::vector<double> keys = accessor_values(g, sampler["output"].get<int>());
            int node = channel["target"]["node"].get<int>();
            rotation[node].assign(keys.begin() + 4 * key, keys.begin() + 4 * key + 4);
        }
    }
    std::vector<int> parent(nodes.size(), -1);
    for (size_t i = 0; i < nodes.size(); i++)
        for (int child : nodes[i].value("children", std::vector<int>{})) parent[child] = (int)i;
    std::vector<Mat4> world(nodes.size());
    std::vector<bool> done(nodes.size(), false);
    // Parents first: repeat until every node is placed (the trees are small).
    for (size_t placed = 0; placed < nodes.size();) {
        for (size_t i = 0; i < nodes.size(); i++) {
            if (done[i] || (parent[i] >= 0 && !done[parent[i]])) continue;
            std::vector<double> t = nodes[i].value("translation", std::vector<double>{0, 0, 0});
            Mat4 local = mat4_trs(t.data(), rotation[i].data());
            world[i] = parent[i] < 0 ? local : mat4_mul(world[parent[i]], local);
            done[i] = true;
            placed++;
        }
    }
    return world;
}

// The skinned positions of every vertex of every primitive: joint matrix
// (joint world x inverse bind) x position, each vertex with its one joint.
struct SkinnedVertex {
    double rest[3], posed[3];
    int joint;
};

std::vector<SkinnedVertex> gltf_skinned(const Gltf &g, int animation, int key)
{
    std::vector<Mat4> world = node_worlds(g, animation, key);
    const json &skin = g.doc["skins"][0];
    std::vector<double> binds = accessor_values(g, skin["inverseBindMatrices"].get<int>());
    std::vector<SkinnedVertex> out;
    for (const json &prim : g.doc["meshes"][0]["primitives"]) {
        std::vector<double> pos = accessor_values(g, prim["attributes"]["POSITION"].get<int>());
        std::vector<double> joints = accessor_values(g, prim["attributes"]["JOINTS_0"].get<int>());
        std::vector<double> weights = accessor_values(g, prim["attributes"]["WEIGHTS_0"].get<int>());
        for (size_t v = 0; v < pos.size() / 3; v++) {
            EXPECT_EQ(weights[4 * v], 1.0);
            SkinnedVertex sv;
            sv.joint = (int)joints[4 * v];
            Mat4 ibm;
            for (int k = 0; k < 16; k++) ibm.m[k] = binds[16 * sv.joint + k];
            Mat4 joint = mat4_mul(world[skin["joints"][sv.joint].get<int>()], ibm);
            for (int r = 0; r < 3; r++) {
                sv.rest[r] = pos[3 * v + r];
                sv.posed[r] = joint.m[12 + r];
                for (int k = 0; k < 3; k++) sv.posed[r] += joint.m[k * 4 + r] * pos[3 * v + k];
            }
            out.push_back(sv);
        }
    }
    return out;
}

std::string export_path(const std::string &name)
{
    return fixture_dir() + name;
}

ToolRun export_run(const std::string &bed, const std::string &out, const std::string &options = "")
{
    return tool_run(std::string(TALVO_EXPORT) + " " + bed + " " + out + " " + options);
}

// Poses the exported skin at every key of every animation and compares each
// vertex with the viewer's deformation of the same pose (skel_deform with
// ItrpQuaternionList set to the pose's rotations), turned to y-up.
void expect_skin_follows_viewer(const std::string &bed, const std::string &gltf_path, int expected_animations)
{
    Character &c = *character_load(bed.c_str(), 5);
    Gltf g = gltf_read(gltf_path);
    ASSERT_EQ((int)g.doc["animations"].size(), expected_animations);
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
    std::vector<const Motn *> motions;
    for (const Motn *m = c.motions->next; m; m = m->next) motions.insert(motions.begin(), m);
    std::set<Key> covered;
    size_t animation = 0;
    for (const Motn *m : motions) {
        if (m->motn.PoseCount <= 0 || m->motn.LimbCount < c.sktr->skel->LimbCount) continue;
        ASSERT_EQ(g.doc["animations"][animation]["name"], std::string(m->motn.Name));
        for (int key = 0; key <= m->motn.PoseCount; key++) {
            motn_apply((Motn *)m, c.sktr, key % m->motn.PoseCount);
            skel_pose_quaternions(c.sktr);
            for (int32_t i = 0; i < c.sktr->skel->LimbCount; i++)
                c.sktr->ItrpQuaternionList[i] = c.sktr->BQuaternionList[i];
            skel_deform(c.sktr, c.retr, c.sntr);
            for (const SkinnedVertex &sv : gltf_skinned(g, (int)animation, key)) {
                auto found = vertex_of.find({(int)sv.rest[0], (int)sv.rest[1], (int)sv.rest[2], sv.joint});
                ASSERT_NE(found, vertex_of.end()) << "no vertex at the exported rest position";
                covered.insert(found->first);
                const Vec3 &p = c.retr->VertexList[found->second];
                // z-up to y-up: (x, y, z) -> (x, z, -y).
                double expected[3] = {p.x, p.z, -p.y};
                double tolerance = 1e-4 * (1 + fabs(p.x) + fabs(p.y) + fabs(p.z));
                for (int r = 0; r < 3; r++)
                    ASSERT_NEAR(sv.posed[r], expected[r], tolerance)
                        << m->motn.Name << " key " << key << " vertex " << found->second;
            }
        }
        animation++;
    }
    // Every vertex that a face uses is exported and was checked.
    std::set<Key> used;
    for (int32_t i = 0; i < real->LineFaceCount; i++)
        for (int16_t v : real->LineFaceList[i].Index) used.insert(key_of(v));
    for (int32_t i = 0; i < real->TrisFaceCount; i++)
        for (int16_t v : real->TrisFaceList[i].Index) used.insert(key_of(v));
    for (int32_t i = 0; i < real->QuadFaceCount; i++)
        for (int16_t v : real->QuadFaceList[i].Index) used.insert(key_of(v));
    EXPECT_EQ(covered, used);
}

std::string validator_report(const std::string &file)
{
    std::string modules = TALVO_NODE_MODULES;
    ToolRun probe = tool_run("test -d " + modules + "/gltf-validator");
    if (probe.status != 0) return "gltf-validator is not installed in " + modules + " (tests/run.sh installs it)";
    ToolRun run = tool_run("NODE_PATH=" + modules + " node " + TALVO_VALIDATE_JS + " " + file);
    return run.out + run.err;
}

} // namespace

TEST(Export, FixturesValidateAsGltfAndGlb)
{
    std::string full = fixture_character("valid"), minimal = fixture_minimal("small");
    for (const auto &[bed, name] : {std::pair{full, "valid.gltf"}, {full, "valid.glb"}, {minimal, "small.gltf"},
                                    {minimal, "small.glb"}}) {
        ToolRun run = export_run(bed, export_path(name));
        ASSERT_EQ(run.status, 0) << run.err;
        std::string report = validator_report(export_path(name));
        EXPECT_EQ(report.rfind("errors 0 warnings 0", 0), 0u) << name << ":\n" << report;
    }
}

TEST(Export, SkinPosedAtEveryKeyMatchesViewer)
{
    std::string bed = fixture_character("posed");
    ToolRun run = export_run(bed, export_path("posed.gltf"));
    ASSERT_EQ(run.status, 0) << run.err;
    expect_skin_follows_viewer(bed, export_path("posed.gltf"), 2);
}

TEST(Export, RestPoseSkinLeavesPositionsInPlace)
{
    std::string bed = fixture_character("rest");
    ASSERT_EQ(export_run(bed, export_path("rest.gltf")).status, 0);
    Gltf g = gltf_read(export_path("rest.gltf"));
    for (const SkinnedVertex &sv : gltf_skinned(g, -1, 0)) {
        // The nodes' own rotations are the rest pose: only the turn to y-up.
        EXPECT_NEAR(sv.posed[0], sv.rest[0], 1e-4);
        EXPECT_NEAR(sv.posed[1], sv.rest[2], 1e-4);
        EXPECT_NEAR(sv.posed[2], -sv.rest[1], 1e-4);
    }
}

TEST(Export, DocumentFollowsShapeSkeletonAndMotions)
{
    std::string bed = fixture_character("doc");
    ToolRun run = export_run(bed, export_path("doc.gltf"), "-t 0.5");
    ASSERT_EQ(run.status, 0) << run.err;
    // Motions that cannot drive the skeleton are named and left out.
    EXPECT_NE(run.err.find("motion short has 3 limbs, fewer than the skeleton's 4, and is not exported"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("motion still has no poses and is not exported"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("wrote " + export_path("doc.gltf") + ": "), std::string::npos) << run.out;

    Gltf g = gltf_read(export_path("doc.gltf"));
    const json &nodes = g.doc["nodes"];
    // Limb nodes follow Parent; the character node holds the root and turns z-up to y-up.
    EXPECT_EQ(nodes[0]["children"], json({1, 3}));
    EXPECT_EQ(nodes[1]["children"], json({2}));
    EXPECT_EQ(nodes[4]["name"], "character");
    EXPECT_EQ(nodes[4]["children"], json({0}));
    EXPECT_NEAR(nodes[4]["rotation"][0].get<double>(), -sqrt(0.5), 1e-12);
    // Limb 2 starts at limb 1's end (its length along y) plus its offset.
    EXPECT_EQ(nodes[2]["translation"], json({1.0, 10.0, 0.0}));
    // A limb on the root: the root ends where it starts.
    EXPECT_EQ(nodes[3]["translation"], json({0.0, 0.0, 0.0}));
    EXPECT_EQ(g.doc["scenes"][0]["nodes"], json({4, 5}));
    EXPECT_EQ(nodes[5]["skin"], 0);
    EXPECT_EQ(g.doc["skins"][0]["joints"], json({0, 1, 2, 3}));

    // Primitives: textured triangles and quads per texture, black for the
    // untextured faces, lines white with mode LINES.
    std::map<std::string, json> by_material;
    for (const json &prim : g.doc["meshes"][0]["primitives"])
        by_material[g.doc["materials"][prim["material"].get<int>()]["name"]] = prim;
    ASSERT_EQ(by_material.size(), 4u);
    EXPECT_EQ(by_material["lines"]["mode"], 1);
    EXPECT_EQ(accessor_values(g, by_material["lines"]["indices"].get<int>()).size(), 4u);
    EXPECT_EQ(g.doc["materials"][by_material["untextured"]["material"].get<int>()]["pbrMetallicRoughness"]
                   ["baseColorFactor"],
              json({0.0, 0.0, 0.0, 1.0}));
    // Untextured: triangle 1 and quad 1, as (1, 2, 3) and (1, 3, 4) of its corners.
    const json &black = by_material["untextured"];
    std::vector<double> pos = accessor_values(g, black["attributes"]["POSITION"].get<int>());
    std::vector<double> idx = accessor_values(g, black["indices"].get<int>());
    std::vector<std::vector<int>> corners;
    for (double i : idx) corners.push_back({(int)pos[3 * (int)i], (int)pos[3 * (int)i + 1], (int)pos[3 * (int)i + 2]});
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
    const json &walk = g.doc["animations"][0];
    EXPECT_EQ(walk["name"], "walk");
    EXPECT_EQ(walk["channels"].size(), 4u);
    EXPECT_EQ(walk["samplers"][0]["interpolation"], "LINEAR");
    EXPECT_EQ(walk["channels"][2]["target"], json({{"node", 2}, {"path", "rotation"}}));
    std::vector<double> times = accessor_values(g, walk["samplers"][0]["input"].get<int>());
    EXPECT_EQ(times, std::vector<double>({0, 0.5, 1.0, 1.5}));
    for (const json &sampler : walk["samplers"]) {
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
    EXPECT_EQ(g.doc["animations"][1]["name"], "wave");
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
        png_image image;
        memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        std::string file = g.dir + g.doc["images"][i]["uri"].get<std::string>();
        ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << file;
        EXPECT_EQ(PNG_IMAGE_SAMPLE_CHANNELS(image.format), (unsigned)textures[i].channels);
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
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
    std::string bed = fixture_character("errors");
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {bed, "usage: talvo_export"},
        {bed + " " + export_path("out.obj"), "out.obj is neither .gltf nor .glb"},
        {bed + " " + export_path("out.gltf") + " -t 0", "-t needs a time in seconds above 0"},
        {bed + " " + export_path("out.gltf") + " -x", "unknown option -x"},
        {fixture_dir() + "missing.bed " + export_path("out.gltf"), "can't open " + fixture_dir() + "missing.bed"},
        {bed + " " + fixture_dir() + "no/such/dir/out.glb", "can't write " + fixture_dir() + "no/such/dir/out.glb"},
    };
    for (const Case &c : cases) {
        ToolRun run = tool_run(std::string(TALVO_EXPORT) + " " + c.args);
        EXPECT_EQ(run.status, 2) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
    }
}

TEST(Export, DemoCharacterValidates)
{
    for (const char *name : {"demo.gltf", "demo.glb"}) {
        ToolRun run = export_run(TALVO_DEMO_BED, export_path(name));
        ASSERT_EQ(run.status, 0) << run.err;
        std::string report = validator_report(export_path(name));
        EXPECT_EQ(report.rfind("errors 0 warnings 0", 0), 0u) << name << ":\n" << report;
    }
}

TEST(Export, DemoSkinPosedAtEveryKeyMatchesViewer)
{
    ToolRun run = export_run(TALVO_DEMO_BED, export_path("demo_posed.gltf"));
    ASSERT_EQ(run.status, 0) << run.err;
    Character &c = *character_load(TALVO_DEMO_BED, 5);
    int motions = 0;
    for (const Motn *m = c.motions->next; m; m = m->next) motions++;
    expect_skin_follows_viewer(TALVO_DEMO_BED, export_path("demo_posed.gltf"), motions);
}

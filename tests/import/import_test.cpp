// The importer run as users run it: on the exporter's output of the demo
// character, on a skinned model written here from code, and on broken models.
#include <gtest/gtest.h>

#include <dirent.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

#include "lib/character.h"
#include "lib/palette.h"
#include "tests/consumer.h"
#include "tests/export/fixture_character.h"
#include "tests/fixture.h"
#include "tests/import/gltf_model.h"
#include "tools/import/gltf_import.h"
#include "tools/import/oklab.h"

// The same factor given to both tools: the round trip must not depend on
// either tool's default.

static std::string folder(const std::string &name)
{
    std::string dir = fixture_dir() + name + "/";
    EXPECT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
    return dir;
}

static std::vector<std::string> files_in(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

static CommandRun import_run(const std::string &args)
{
    return command_run(std::string(TALVO_IMPORT) + " " + args);
}

// ---------------------------------------------------------------------------

TEST(ImportCommandLine, HelpVersionAndWrongArguments)
{
    CommandRun help = import_run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: talvo_import model.gltf|model.glb out/name.bed"), std::string::npos);
    EXPECT_EQ(help.err, "");
    CommandRun version = import_run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "talvo_import " TALVO_VERSION "\n");

    struct Case {
        const char *args, *message;
    } cases[] = {
        {"", "talvo_import: missing the model"},
        {"model.glb", "talvo_import: missing the description to write"},
        {"a.glb b.bed c", "talvo_import: one argument too many: c"},
        {"--frobnicate a.glb b.bed", "talvo_import: unknown option --frobnicate"},
        {"a.glb b.bed --scale", "talvo_import: --scale needs a value"},
        {"a.glb b.bed --scale 0", "talvo_import: --scale needs a factor above 0, not 0"},
        {"a.glb b.bed -t x", "talvo_import: -t needs a time in seconds above 0, not x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        CommandRun run = import_run(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // One line saying what is wrong, then the usage.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.find("\nusage:")) << run.err;
        EXPECT_NE(run.err.find("\nusage: talvo_import"), std::string::npos);
    }
}

// ---------------------------------------------------------------------------
// Round trip: the demo exported and imported again loads to the same records.

// A face as what it draws: per corner its position, limb and texel, and its
// texture's name; faces compare as such, whatever the vertex and texture
// numbering.
typedef std::vector<std::tuple<int32_t, int32_t, int32_t, int, int, int>> FaceKey;

static std::multiset<std::pair<std::string, FaceKey>> faces_of(const Character *c, int kind)
{
    const Real *real = c->retr->real;
    std::multiset<std::pair<std::string, FaceKey>> faces;
    int count = kind == 2 ? real->LineFaceCount : kind == 3 ? real->TrisFaceCount : real->QuadFaceCount;
    for (int f = 0; f < count; f++) {
        const int16_t *index = kind == 2 ? real->LineFaceList[f].Index
                               : kind == 3 ? real->TrisFaceList[f].Index
                                           : real->QuadFaceList[f].Index;
        const MapEntry *entry = kind == 2 ? nullptr : &c->retr->MapList[(kind == 4 ? real->TrisFaceCount : 0) + f];
        int texture = -1;
        const TexCoord *uv = nullptr;
        if (entry && entry->Kind == 1) texture = ((const TrisMap *)entry->Map)->Texture, uv = ((const TrisMap *)entry->Map)->Corner;
        if (entry && entry->Kind == 2) texture = ((const QuadMap *)entry->Map)->Texture, uv = ((const QuadMap *)entry->Map)->Corner;
        FaceKey key;
        for (int k = 0; k < kind; k++) {
            const Vertex &v = real->VertexList[index[k]];
            key.emplace_back(v.x, v.y, v.z, c->sntr->skin->SkinList[index[k]], uv ? uv[k].u : 0, uv ? uv[k].v : 0);
        }
        faces.insert({texture < 0 ? "" : real->TextureList[texture].name, key});
    }
    return faces;
}

static std::set<std::tuple<int32_t, int32_t, int32_t, int>> bound_vertices(const Character *c)
{
    std::set<std::tuple<int32_t, int32_t, int32_t, int>> out;
    for (int v = 0; v < c->retr->real->VertexCount; v++) {
        const Vertex &p = c->retr->real->VertexList[v];
        out.insert({p.x, p.y, p.z, c->sntr->skin->SkinList[v]});
    }
    return out;
}

static bool has_children(const Skeleton *skel, int limb)
{
    for (int i = 0; i < skel->LimbCount; i++)
        if (skel->LimbList[i].Parent == limb) return true;
    return false;
}

// What the viewer draws and plays of a character, apart from numbering.
struct Records {
    std::set<std::tuple<int32_t, int32_t, int32_t, int>> vertices;
    int vertex_count;
    std::multiset<std::pair<std::string, FaceKey>> faces[3];
    std::vector<int> face_counts;
    std::set<std::tuple<std::string, int, int, Bytes>> textures;
    std::vector<Limb> limbs;
    std::vector<bool> has_children;
    std::map<std::string, std::tuple<int, int, Bytes>> motions; // limbs, poses, angles
};

static Records records_of(const std::string &bed)
{
    Character *c = character_load(bed.c_str());
    Records r;
    r.vertices = bound_vertices(c);
    r.vertex_count = c->retr->real->VertexCount;
    for (int kind = 0; kind < 3; kind++) r.faces[kind] = faces_of(c, kind + 2);
    const Real *real = c->retr->real;
    r.face_counts = {real->LineFaceCount, real->TrisFaceCount, real->QuadFaceCount};
    for (int t = 0; t < real->TextureCount; t++) {
        const Texture &x = real->TextureList[t];
        r.textures.emplace(x.name, x.width, x.height, Bytes(x.bitmap, x.bitmap + (size_t)x.width * x.height));
    }
    const Skeleton *skel = c->sktr->skel;
    for (int i = 0; i < skel->LimbCount; i++) {
        r.limbs.push_back(skel->LimbList[i]);
        r.has_children.push_back(has_children(skel, i));
    }
    for (const Motn *m = c->motions->next; m; m = m->next) {
        size_t n = (size_t)3 * m->motn.LimbCount * m->motn.PoseCount;
        r.motions[m->motn.Name] = {(int)m->motn.LimbCount, (int)m->motn.PoseCount, Bytes(m->AngleList, m->AngleList + n)};
    }
    character_free(c);
    return r;
}

// Exports bed with the exporter's defaults plus options, imports the export
// with the importer's defaults plus the same options into dir/out, and
// expects records the same as the original's and a report of nothing
// approximated.
static void expect_round_trip(const std::string &bed, const std::string &dir, const std::string &model,
                              const std::string &options, bool every_vertex_used = true,
                              const std::function<void(nlohmann::json &)> &change = nullptr)
{
    CommandRun exported = command_run(std::string(TALVO_EXPORT) + " " + bed + " " + model + options);
    ASSERT_EQ(exported.status, 0) << exported.err;
    if (change) {
        // A .gltf changed as another writer might have written it.
        nlohmann::json doc = nlohmann::json::parse(file_text(model));
        change(doc);
        ASSERT_TRUE(write_text(model, doc.dump()));
    }
    ASSERT_EQ(system(("mkdir -p " + dir + "out").c_str()), 0);
    std::string name = bed.substr(bed.find_last_of('/') + 1);
    CommandRun imported = import_run(model + " " + dir + "out/" + name + options);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    // Nothing needed approximating: the report says so in figures.
    EXPECT_NE(imported.out.find("every vertex follows a single joint"), std::string::npos) << imported.out;
    EXPECT_NE(imported.out.find("rest rotations within 0.000 degrees, pose rotations within 0.000 degrees"),
              std::string::npos) << imported.out;
    EXPECT_NE(imported.out.find("posed within 0.00 model units"), std::string::npos) << imported.out;
    EXPECT_NE(imported.out.find("every texel is a palette colour"), std::string::npos) << imported.out;
    EXPECT_EQ(imported.out.find("not imported"), std::string::npos) << imported.out;
    std::string stem = name.substr(0, name.size() - 4);
    EXPECT_EQ(files_in(dir + "out"), (std::vector<std::string>{stem + ".bed", stem + "_motn.iff", stem + "_real.iff",
                                                                 stem + "_skel.iff", stem + "_skin.iff"}));

    // One character at a time: the motion reader's first node is shared.
    Records want = records_of(bed), back = records_of(dir + "out/" + name);
    // Vertices with their limbs: the same set, and no more of them.
    EXPECT_EQ(back.vertices, want.vertices);
    // (A character with vertices that no face uses, or one position twice
    // on a limb, comes back without them.)
    if (every_vertex_used) {
        EXPECT_EQ(back.vertex_count, want.vertex_count);
    }
    // Faces, with their texels and textures: lines, triangles, quads.
    for (int kind = 0; kind < 3; kind++) EXPECT_TRUE(back.faces[kind] == want.faces[kind]) << kind + 2 << " corners";
    EXPECT_EQ(back.face_counts, want.face_counts);
    // Textures, byte for byte. Their numbering is the order in which the
    // faces first use them, which is all an export keeps of it.
    EXPECT_EQ(back.textures, want.textures);
    // Limbs: parents, rest angles, stored pose, offsets and lengths.
    ASSERT_EQ(back.limbs.size(), want.limbs.size());
    for (size_t i = 0; i < want.limbs.size(); i++) {
        SCOPED_TRACE(i);
        const Limb &a = want.limbs[i], &b = back.limbs[i];
        EXPECT_EQ((int)b.Parent, (int)a.Parent);
        EXPECT_EQ(memcmp(&b.SkelAngle, &a.SkelAngle, sizeof a.SkelAngle), 0);
        EXPECT_EQ(memcmp(&b.PoseAngle, &a.PoseAngle, sizeof a.PoseAngle), 0);
        EXPECT_EQ(memcmp(&b.Offset, &a.Offset, sizeof a.Offset), 0);
        // Every limb's length, end limbs too: the exporter records them.
        EXPECT_EQ((int)b.Length, (int)a.Length);
    }
    // Every angle of every pose of every motion, byte for byte.
    ASSERT_EQ(back.motions.size(), want.motions.size());
    for (const auto &entry : want.motions) {
        SCOPED_TRACE(entry.first);
        ASSERT_TRUE(back.motions.count(entry.first));
        const auto &a = entry.second, &b = back.motions[entry.first];
        EXPECT_EQ(std::get<0>(b), std::get<0>(a));
        ASSERT_EQ(std::get<1>(b), std::get<1>(a));
        int differing = 0;
        for (size_t i = 0; i < std::get<2>(a).size(); i++) differing += std::get<2>(a)[i] != std::get<2>(b)[i];
        EXPECT_EQ(differing, 0) << "angle bytes of " << std::get<2>(a).size();
    }
}

TEST(ImportRoundTrip, DemoExportedThenImportedLoadsToTheSameRecords)
{
    // Both tools' defaults, and the same factor given to both. The export
    // gives each material's part of the mesh a skin of its own and hangs
    // the belt's and the laces' lines under their limbs' nodes.
    for (const char *ext : {".glb", ".gltf"}) {
        const std::string scale = ext == std::string(".glb") ? "" : " --scale 1";
        SCOPED_TRACE(ext + scale);
        std::string dir = folder(std::string("roundtrip") + (ext + 1));
        expect_round_trip(TALVO_DEMO_BED, dir, dir + "kep" + ext, scale);
    }
}

// The figure placed differently above its skeleton (standing on the ground,
// moved by a node above it) comes back the same: that placement is taken
// off the whole model.
TEST(ImportRoundTrip, APlacementAboveTheSkeletonIsTakenOff)
{
    auto node_named = [](nlohmann::json &d, const std::string &name) -> nlohmann::json & {
        for (nlohmann::json &n : d["nodes"])
            if (n.value("name", "") == name) return n;
        return d["nodes"][0];
    };
    struct Case {
        const char *name;
        std::function<void(nlohmann::json &)> change;
    } cases[] = {
        {"raised", [&](nlohmann::json &d) { node_named(d, "character")["translation"] = {0.0, 0.9, 0.0}; }},
        {"held", [&](nlohmann::json &d) {
             int character = 0;
             while (d["nodes"][character].value("name", "") != "character") character++;
             d["nodes"].push_back({{"name", "stand"}, {"translation", {0.25, 0.9, -0.5}}, {"children", {character}}});
             for (nlohmann::json &root : d["scenes"][0]["nodes"])
                 if (root == character) root = d["nodes"].size() - 1;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = folder(std::string("placed_") + c.name);
        expect_round_trip(TALVO_DEMO_BED, dir, dir + "kep.gltf", "", true, c.change);
    }
}

// A limb's length recorded on its joint node is the length it gets: end
// limbs too, which otherwise reach their farthest vertex.
TEST(ImportRoundTrip, RecordedLimbLengthsComeBackExactly)
{
    std::string dir = folder("lengths");
    CommandRun exported = command_run(std::string(TALVO_EXPORT) + " " + TALVO_DEMO_BED + " " + dir + "kep.gltf");
    ASSERT_EQ(exported.status, 0) << exported.err;
    Records want = records_of(TALVO_DEMO_BED);
    nlohmann::json doc = nlohmann::json::parse(file_text(dir + "kep.gltf"));
    int recorded = 0;
    for (nlohmann::json &node : doc["nodes"]) {
        std::string name = node.value("name", "");
        if (name.rfind("limb ", 0) != 0 || name.find(' ', 5) != std::string::npos) continue;
        int limb = atoi(name.c_str() + 5);
        int length = want.limbs[limb].Length; // a copy: the packed record's field is unaligned
        node["extras"] = {{"talvo_length", length}};
        recorded++;
    }
    ASSERT_EQ(recorded, (int)want.limbs.size());
    ASSERT_TRUE(write_text(dir + "recorded.gltf", doc.dump()));
    CommandRun run = import_run(dir + "recorded.gltf " + dir + "out/kep.bed");
    ASSERT_EQ(run.status, 0) << run.err;
    Records back = records_of(dir + "out/kep.bed");
    ASSERT_EQ(back.limbs.size(), want.limbs.size());
    int end_limbs = 0;
    for (size_t i = 0; i < want.limbs.size(); i++) {
        EXPECT_EQ((int)back.limbs[i].Length, (int)want.limbs[i].Length) << i;
        end_limbs += !want.has_children[i];
    }
    EXPECT_GT(end_limbs, 0);
}

// The stress character: more quads than the maps can number (those past it
// drawn untextured, as the viewer draws them) come back as they were.
TEST(ImportRoundTrip, StressCharacterExportedThenImportedLoadsToTheSameRecords)
{
    std::string dir = folder("roundtrip_stress");
    ASSERT_EQ(command_run(std::string(TALVO_DEMO_CHARACTER) + " --stress 100000 " + dir + "stress").status, 0);
    expect_round_trip(dir + "stress/kep.bed", dir, dir + "kep.glb", "", false);
}

// Lines joining two limbs: the exporter's crossed ribbons come back as the
// lines; lines within a limb, rigid under its node, come back too. The
// second limb is turned at rest and bends in the motion.
TEST(ImportRoundTrip, LinesJoiningLimbsComeBackFromTheirRibbons)
{
    std::vector<Limb> limbs = {make_limb(-1, 0), make_limb(0, 10), make_limb(1, 7)};
    limb_skel_angle(&limbs[1], 20, 0, 30);
    limb_skel_angle(&limbs[2], 0, 64, 0);
    ShapeRecords real;
    real.name = "joined";
    real.vertices = {{0, 0, 0}, {40, 0, 0}, {0, 40, 10}, {10, 90, 0}, {50, 90, 20}, {10, 120, 10},
                     {-30, 5, 60}, {20, 130, 40}, {25, 150, 35}};
    std::vector<int16_t> skin = {0, 0, 0, 1, 1, 1, 0, 2, 2};
    real.tris = {tris_face(0, 1, 2), tris_face(3, 4, 5), tris_face(5, 7, 8)};
    // Within limb 0, within limb 1, joining 0 and 1 (both ways round),
    // joining 0 and 2, joining 1 and 2 along no axis.
    real.lines = {line_face(0, 1), line_face(3, 5), line_face(2, 3), line_face(4, 6),
                  line_face(6, 8), line_face(5, 7)};
    MotionRecord bend = motion_record("bend", 3, 3);
    motion_angle(bend, 0, 1, 1) = 40;
    motion_angle(bend, 2, 1, 2) = 200;
    motion_angle(bend, 1, 2, 2) = 17;
    std::string dir = folder("ribbons");
    write_bytes(dir + "joined_real.iff", real_file(real));
    write_bytes(dir + "joined_skel.iff", skel_file(limbs));
    write_bytes(dir + "joined_skin.iff", skin_file(skin));
    write_bytes(dir + "joined_motn.iff", motn_file({bend}));
    write_text(dir + "joined.bed", bed_text("joined_real.iff", "joined_skin.iff", "joined_skel.iff", "joined_motn.iff"));
    expect_round_trip(dir + "joined.bed", dir, dir + "joined.glb", "");
    CommandRun again = import_run(dir + "joined.glb " + dir + "out/joined.bed");
    EXPECT_NE(again.out.find("faces: 4 pairs of crossed ribbons became the lines they stand for"), std::string::npos)
        << again.out;
}

// ---------------------------------------------------------------------------
// A skinned model written here, posed by the viewer's deformation and by the
// glTF's own skinning.

static void png_put(void *context, void *data, int size)
{
    std::vector<uint8_t> *out = (std::vector<uint8_t> *)context;
    out->insert(out->end(), (uint8_t *)data, (uint8_t *)data + size);
}

// 8 x 8: palette colours in a checker, the first column transparent, one
// texel at alpha 100 (transparent) and one at 200 (kept), one texel off the
// palette.
static std::vector<uint8_t> checker_rgba()
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            const uint8_t *c = palette_table[(x + y) % 2 ? 231 : 150];
            uint8_t a = x == 0 ? 0 : 255;
            if (x == 3 && y == 3) a = 100;
            if (x == 4 && y == 4) a = 200;
            rgba.insert(rgba.end(), {c[0], c[1], c[2], a});
        }
    rgba[(5 * 8 + 5) * 4] = 1; // (1, g, b) is no palette colour
    return rgba;
}

static std::vector<uint8_t> checker_png()
{
    std::vector<uint8_t> rgba = checker_rgba(), png;
    stbi_write_png_to_func(png_put, &png, 8, 8, 4, rgba.data(), 32);
    return png;
}

// glTF's skinning at time t of the test model's animation (its keys are at
// 0, 0.5 and 1, linear), in glTF units; world, when given, gets every
// node's world matrix.
static std::vector<std::vector<double>> reference_pose(const TestModel &tm, int animation, double t,
                                                       std::vector<DMat4> *world = nullptr)
{
    std::vector<DQuat> r = tm.rotation;
    std::vector<DVec3> tr = tm.translation;
    double u = t <= 0.5 ? t / 0.5 : (1 - t) / 0.5; // towards the middle key and back
    auto slerp_to = [&](int node, double x, double y, double z, double degrees) {
        // The keys are rest and rest x turn, so the slerp is the turn scaled.
        r[node] = dquat_mul(tm.rotation[node], gltf_axis_angle(x, y, z, degrees * u));
    };
    if (animation == 0) {
        slerp_to(TM_MIDDLE, 0, 0, 1, 40);
        slerp_to(TM_TOP, 1, 0, 0, -30);
    } else {
        slerp_to(TM_BASE, 0, 1, 0, 90);
        tr[TM_BASE].x = 0.1 * u;
    }
    std::vector<std::vector<double>> out;
    std::vector<DMat4> skinning;
    for (size_t k = 0; k < tm.joints.size(); k++)
        skinning.push_back(dmat4_mul(test_model_world(tm, tr, r, tm.joints[k]),
                                     dmat4_rigid_inverse(test_model_world(tm, tm.translation, tm.rotation, tm.joints[k]))));
    for (const TestModelVertex &v : tm.vertices) {
        DVec3 sum = {0, 0, 0};
        for (int k = 0; k < 2; k++)
            sum = dvec3_add(sum, dvec3_scale(dmat4_point(skinning[v.joints[k]], v.position), v.weights[k]));
        out.push_back({sum.x, sum.y, sum.z});
    }
    for (int node = 0; world && node < TM_NODES; node++) world->push_back(test_model_world(tm, tr, r, node));
    return out;
}

TEST(ImportSkinnedModel, PosedVerticesFollowTheModelsOwnSkinningWithinTheReportedError)
{
    TestModel tm;
    test_model_build(&tm, checker_png());
    std::string dir = folder("skinned");
    ASSERT_TRUE(write_text(dir + "column.gltf", tm.gltf.gltf_text()));
    const double scale = 0.01; // glTF metres, model centimetres
    CommandRun run = import_run(dir + "column.gltf " + dir + "column.bed --scale 0.01");
    ASSERT_EQ(run.status, 0) << run.err;
    double reported = report_figure(run.out, "posed within ");
    double dropped = report_figure(run.out, "the largest weight dropped is ");
    // Rings past the middle of a bone lean on the next joint by up to 0.375.
    EXPECT_NEAR(dropped, 0.375, 0.001) << run.out;
    EXPECT_NE(run.out.find("a root limb at the origin was added"), std::string::npos) << run.out;

    Character *c = character_load((dir + "column.bed").c_str());
    const Real *real = c->retr->real;
    // A root at the origin and the three joints, parents first.
    ASSERT_EQ(c->sktr->skel->LimbCount, 4);
    for (int i = 1; i < 4; i++) EXPECT_EQ((int)c->sktr->skel->LimbList[i].Parent, i - 1);
    EXPECT_STREQ((const char *)c->sktr->skel->LimbList[1].Unused, "base");

    // Each glTF vertex's shape vertex: its bind position, z up, in model units.
    std::map<std::tuple<int, int, int>, int> shape_vertex;
    for (int v = 0; v < real->VertexCount; v++)
        shape_vertex[{real->VertexList[v].x, real->VertexList[v].y, real->VertexList[v].z}] = v;
    auto model_point = [&](const std::vector<double> &p) {
        return std::vector<double>{p[0] / scale, -p[2] / scale, p[1] / scale};
    };
    std::vector<int> of_gltf;
    for (const TestModelVertex &v : tm.vertices) {
        std::vector<double> m = model_point({v.position.x, v.position.y, v.position.z});
        auto found = shape_vertex.find({(int)lround(m[0]), (int)lround(m[1]), (int)lround(m[2])});
        ASSERT_NE(found, shape_vertex.end());
        of_gltf.push_back(found->second);
    }
    // 9 rings of 8: the seam's second copy is the same vertex.
    EXPECT_EQ(real->VertexCount, 72);

    // Motions in the viewer's list as in the glTF: bend, then turn; 6 poses
    // each at the default pose time over their second.
    std::vector<const Motn *> motions;
    for (const Motn *m = c->motions->next; m; m = m->next) motions.push_back(m);
    ASSERT_EQ(motions.size(), 2u);
    EXPECT_STREQ(motions[0]->motn.Name, "bend");
    EXPECT_STREQ(motions[1]->motn.Name, "turn");
    double worst = 0, worst_turn_free = 0;
    for (int a = 0; a < 2; a++) {
        Motn *m = (Motn *)motions[a];
        ASSERT_EQ((int)m->motn.PoseCount, 6);
        for (int p = 0; p < m->motn.PoseCount; p++) {
            motn_apply(m, c->pose, p);
            skel_deform_from_angles(c->sktr, c->pose);
            std::vector<std::vector<double>> want = reference_pose(tm, a, p * 5.0 / 30.0);
            for (size_t v = 0; v < want.size(); v++) {
                std::vector<double> w = model_point(want[v]);
                const Vec3 &got = c->pose->VertexList[of_gltf[v]];
                double d = sqrt((got.x - w[0]) * (got.x - w[0]) + (got.y - w[1]) * (got.y - w[1]) +
                                (got.z - w[2]) * (got.z - w[2]));
                worst = std::max(worst, d);
                if (a == 0) worst_turn_free = std::max(worst_turn_free, d);
            }
        }
    }
    // Within the reported error (float rounding aside), and that error is
    // what was measured, not a loose bound.
    EXPECT_LE(worst, reported + 0.01) << run.out;
    EXPECT_GT(worst, reported - 0.05) << run.out;
    // The slide of 0.1 m (10 units) is lost, the figure being 300 high; the
    // bend alone stays within the dropped weights and angle bytes.
    EXPECT_GT(worst, 9.0);
    EXPECT_LT(worst_turn_free, 10.0);

    // Textures: the checker (transparent texels index 255, the rest their
    // palette colours) and the red material's colour.
    ASSERT_EQ(real->TextureCount, 2);
    const Texture &t = real->TextureList[0];
    ASSERT_EQ(t.width, 8);
    ASSERT_EQ(t.height, 8);
    std::vector<uint8_t> rgba = checker_rgba();
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            uint8_t want = rgba[(y * 8 + x) * 4 + 3] < 128 ? 255 : (x + y) % 2 ? 231 : 150;
            if (x == 5 && y == 5) EXPECT_NE(t.bitmap[y * 8 + x], 255); // the nearest colour
            else EXPECT_EQ(t.bitmap[y * 8 + x], want);
        }
    const uint8_t *red = palette_table[real->TextureList[1].bitmap[0]];
    EXPECT_GT(red[0], 150);
    EXPECT_GT(red[0], red[1] + 60);
    EXPECT_GT(red[0], red[2] + 60);
    // The sides' triangle pairs are quads with the checker's texels; the cap
    // fan stays triangles, in the red texture.
    EXPECT_EQ(real->QuadFaceCount, 8 * 8);
    EXPECT_EQ(real->QuadMapCount, 8 * 8);
    EXPECT_EQ(real->TrisFaceCount, 6);
    ASSERT_EQ(real->TrisMapCount, 6);
    EXPECT_EQ((int)real->TrisMapList[0].Texture, 1);
    const QuadMap &q = real->QuadMapList[0];
    EXPECT_EQ(q.Corner[1].u - q.Corner[0].u, 1);
    EXPECT_EQ(q.Corner[2].v - q.Corner[1].v, 1);
    character_free(c);
}

// The test model as a modelling tool may write it in parts (a skin for the
// cap in a bind space of its own, a rigid mesh under a joint, a strap as the
// exporter's crossed ribbons, a stray mesh): the same character, with the
// badge's triangle and line and the strap's line.
TEST(ImportSkinnedModel, SkinsOfOneSkeletonMergeAndMeshesUnderAJointFollowIt)
{
    TestModel tm;
    test_model_build(&tm, checker_png());
    TestModel parts;
    test_model_parts(tm, &parts, GLTF_RIBBON_WIDTH * 0.01);
    std::string dir = folder("parts");
    ASSERT_TRUE(write_text(dir + "whole.gltf", tm.gltf.gltf_text()));
    ASSERT_TRUE(write_text(dir + "parts.gltf", parts.gltf.gltf_text()));
    CommandRun whole = import_run(dir + "whole.gltf " + dir + "whole.bed --scale 0.01");
    CommandRun run = import_run(dir + "parts.gltf " + dir + "parts.bed --scale 0.01");
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(run.status, 0) << run.err;
    // The stray mesh node, neither skinned nor under a joint, is a prop: a
    // limb of its own.
    EXPECT_NE(run.out.find("from 2 skinned mesh node(s) of 2 skin(s) on one skeleton and 2 mesh node(s) following a "
                           "joint"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("not imported"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("faces: 1 pairs of crossed ribbons became the lines they stand for"), std::string::npos)
        << run.out;

    // The skinned parts give the whole model's records; the badge adds its
    // three vertices on the top limb, a triangle and a line, the strap its
    // two ends and a line, the stray prop its limb (the last), the badge's
    // three vertices again, a triangle and a line.
    Records a = records_of(dir + "whole.bed"), b = records_of(dir + "parts.bed");
    EXPECT_EQ(b.limbs.size(), a.limbs.size() + 1);
    for (size_t i = 0; i < a.limbs.size() && i < b.limbs.size(); i++)
        EXPECT_EQ(memcmp(&a.limbs[i], &b.limbs[i], sizeof(Limb)), 0) << i;
    ASSERT_EQ(b.motions.size(), a.motions.size());
    for (const auto &m : a.motions) {
        EXPECT_EQ(std::get<0>(b.motions[m.first]), std::get<0>(m.second) + 1);
        EXPECT_EQ(std::get<1>(b.motions[m.first]), std::get<1>(m.second));
    }
    EXPECT_EQ(b.vertex_count, a.vertex_count + 8);
    EXPECT_EQ(b.face_counts, (std::vector<int>{a.face_counts[0] + 3, a.face_counts[1] + 2, a.face_counts[2]}));
    EXPECT_TRUE(std::includes(b.faces[1].begin(), b.faces[1].end(), a.faces[1].begin(), a.faces[1].end()));
    EXPECT_TRUE(b.faces[2] == a.faces[2]);

    // The lines' ends: on their limbs where the glTF puts them, and posed
    // as their joints move at every pose of both motions, within the
    // reported error.
    Character *c = character_load((dir + "parts.bed").c_str());
    const Real *real = c->retr->real;
    ASSERT_EQ(real->LineFaceCount, 3); // the stray prop's line is the last
    EXPECT_EQ((int)c->sntr->skin->SkinList[real->LineFaceList[2].Index[0]], (int)b.limbs.size() - 1);
    auto model_point = [](const DMat4 &m, DVec3 p) {
        DVec3 out = dmat4_point(m, p);
        return std::vector<double>{out.x / 0.01, -out.z / 0.01, out.y / 0.01};
    };
    struct End {
        int limb, node;
        DMat4 local;
        DVec3 point;
    };
    const std::vector<float> &badge = test_model_badge();
    DMat4 identity = dmat4_identity();
    const End lines[2][2] = {
        {{3, TM_TOP, test_model_badge_place(), {badge[0], badge[1], badge[2]}},
         {3, TM_TOP, test_model_badge_place(), {badge[3], badge[4], badge[5]}}},
        {{1, TM_BASE, identity, test_model_strap_end(0)}, {3, TM_TOP, identity, test_model_strap_end(1)}}};
    double worst = 0;
    std::vector<const Motn *> motions;
    for (const Motn *m = c->motions->next; m; m = m->next) motions.push_back(m);
    for (int l = 0; l < 2; l++) {
        SCOPED_TRACE(l);
        // Which line is which: the badge's ends are both on the top limb.
        int line = (c->sntr->skin->SkinList[real->LineFaceList[0].Index[0]] == 3) == (l == 0) ? 0 : 1;
        for (int k = 0; k < 2; k++) {
            const End &e = lines[l][k];
            int v = real->LineFaceList[line].Index[k];
            EXPECT_EQ((int)c->sntr->skin->SkinList[v], e.limb);
            std::vector<double> want =
                model_point(dmat4_mul(test_model_world(tm, tm.translation, tm.rotation, e.node), e.local), e.point);
            const Vertex &at = real->VertexList[v];
            EXPECT_EQ(std::vector<long>({at.x, at.y, at.z}), std::vector<long>({lround(want[0]), lround(want[1]), lround(want[2])}));
            for (int a = 0; a < 2; a++)
                for (int p = 0; p < motions[a]->motn.PoseCount; p++) {
                    motn_apply((Motn *)motions[a], c->pose, p);
                    skel_deform_from_angles(c->sktr, c->pose);
                    std::vector<DMat4> world;
                    reference_pose(tm, a, p * 5.0 / 30.0, &world);
                    want = model_point(dmat4_mul(world[e.node], e.local), e.point);
                    const Vec3 &got = c->pose->VertexList[v];
                    worst = std::max(worst, sqrt((got.x - want[0]) * (got.x - want[0]) +
                                                 (got.y - want[1]) * (got.y - want[1]) +
                                                 (got.z - want[2]) * (got.z - want[2])));
                }
        }
    }
    EXPECT_LE(worst, report_figure(run.out, "posed within ") + 0.01) << run.out;
    character_free(c);
}

// Motion names fit the header's 76 characters and stay apart; a model
// without animations still gets a motion, since the viewer plays one.
TEST(ImportSkinnedModel, MotionNamesCutAndMadeUniqueAndAStillModelGetsItsPose)
{
    TestModel tm;
    test_model_build(&tm, {});
    const std::string long_name(90, 'm');
    tm.gltf.doc["animations"][0]["name"] = long_name;
    tm.gltf.doc["animations"][1]["name"] = long_name;
    TestModel still;
    test_model_build(&still, {});
    still.gltf.doc.erase("animations");
    struct Case {
        const TestModel *model;
        std::vector<std::string> names;
        int poses;
    } cases[] = {{&tm, {long_name.substr(0, 76), long_name.substr(0, 74) + "_2"}, 6}, {&still, {"REST"}, 1}};
    int n = 0;
    for (const Case &c : cases) {
        std::string dir = folder("names" + std::to_string(n++));
        ASSERT_TRUE(write_text(dir + "m.gltf", c.model->gltf.gltf_text()));
        CommandRun run = import_run(dir + "m.gltf " + dir + "m.bed");
        ASSERT_EQ(run.status, 0) << run.err;
        Character *ch = character_load((dir + "m.bed").c_str());
        std::vector<std::string> names;
        for (const Motn *m = ch->motions->next; m; m = m->next) {
            names.push_back(m->motn.Name);
            EXPECT_EQ((int)m->motn.PoseCount, c.poses);
        }
        EXPECT_EQ(names, c.names);
        character_free(ch);
    }
}

// ---------------------------------------------------------------------------
// Models without skins: meshes moving rigidly with their nodes, or not at all.

// A cube of side 0.2 (glTF units) around the node's origin, as one primitive.
static void cube_mesh(GltfModel *g)
{
    std::vector<float> pos;
    for (int k = 0; k < 8; k++) pos.insert(pos.end(), {k & 1 ? 0.1f : -0.1f, k & 2 ? 0.1f : -0.1f, k & 4 ? 0.1f : -0.1f});
    std::vector<uint16_t> idx = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    int p = g->accessor(pos, 5126, "VEC3", 3), i = g->accessor(idx, 5123, "SCALAR", 1);
    g->doc["meshes"].push_back({{"primitives", {{{"attributes", {{"POSITION", p}}}, {"indices", i}}}}});
}

// A robot: a body at the origin and an arm on a node of its own, 0.5 up and
// scaled, that turns a quarter about its z axis in one second; and the same
// without its animation, which is then a static model.
static GltfModel robot(bool animated)
{
    GltfModel g;
    cube_mesh(&g);
    g.doc["nodes"] = {{{"name", "body"}, {"mesh", 0}, {"children", {1}}},
                      {{"name", "arm"}, {"mesh", 0}, {"translation", {0.0, 0.5, 0.0}}, {"scale", {1.0, 2.0, 1.0}}}};
    g.doc["scenes"] = {{{"nodes", {0}}}};
    if (animated) {
        std::vector<float> times = {0, 1}, turns = {0, 0, 0, 1, 0, 0, (float)sin(M_PI / 4), (float)cos(M_PI / 4)};
        int t = g.accessor(times, 5126, "SCALAR", 1), r = g.accessor(turns, 5126, "VEC4", 4);
        g.doc["animations"] = {{{"name", "wave"},
                                {"samplers", {{{"input", t}, {"output", r}}}},
                                {"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "rotation"}}}}}}}};
    }
    return g;
}

TEST(ImportRigidModels, NodesHoldingMeshesBecomeLimbsAndAStaticModelOneLimb)
{
    struct Case {
        const char *name;
        bool animated;
        const char *from;
        std::vector<std::string> motions;
        int limbs, poses;
    } cases[] = {
        // The body's node is turned against the viewer's z up: a root limb
        // at the origin holds it.
        {"robot", true, "from 2 mesh node(s) without skins, each following its node as a limb", {"wave"}, 3, 6},
        {"still", false, "from 2 mesh node(s) of a static model, held by one limb", {"REST"}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = folder(std::string("rigid_") + c.name);
        ASSERT_TRUE(write_text(dir + "m.gltf", robot(c.animated).gltf_text()));
        CommandRun run = import_run(dir + "m.gltf " + dir + "m.bed");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.from), std::string::npos) << run.out;
        Character *ch = character_load((dir + "m.bed").c_str());
        EXPECT_EQ((int)ch->sktr->skel->LimbCount, c.limbs);
        std::vector<std::string> names;
        for (const Motn *m = ch->motions->next; m; m = m->next) {
            names.push_back(m->motn.Name);
            EXPECT_EQ((int)m->motn.PoseCount, c.poses);
        }
        EXPECT_EQ(names, c.motions);
        // The arm's corners where its node puts them (scaled, raised; y up
        // becomes z), on the limb of its node.
        const Real *real = ch->retr->real;
        EXPECT_EQ(real->VertexCount, 16);
        EXPECT_EQ(real->TrisFaceCount + 2 * real->QuadFaceCount, 24);
        std::set<std::tuple<int, int, int, int>> got, want;
        for (int v = 0; v < real->VertexCount; v++) {
            const Vertex &p = real->VertexList[v];
            got.emplace(p.x, p.y, p.z, ch->sntr->skin->SkinList[v]);
        }
        for (int k = 0; k < 8; k++) {
            int x = k & 1 ? 100 : -100, y = k & 2 ? 100 : -100, z = k & 4 ? 100 : -100;
            want.emplace(x, -z, y, c.limbs - 2 + (c.limbs == 1));
            want.emplace(x, -z, 500 + 2 * y, c.limbs - 1);
        }
        EXPECT_EQ(got, want);
        // The last pose: the arm turned a quarter about the model's y axis
        // (glTF's z), within the report's error.
        if (c.animated) {
            Motn *wave = ch->motions->next;
            motn_apply(wave, ch->pose, wave->motn.PoseCount - 1);
            skel_deform_from_angles(ch->sktr, ch->pose);
            double worst = 0;
            for (int v = 0; v < real->VertexCount; v++) {
                if (ch->sntr->skin->SkinList[v] != c.limbs - 1) continue;
                const Vertex &p = real->VertexList[v];
                // At 5/6 s the arm has turned 75 degrees.
                double a = 75 * M_PI / 180, lx = p.x, lz = p.z - 500;
                double want_x = lx * cos(a) - lz * sin(a), want_z = 500 + lx * sin(a) + lz * cos(a);
                const Vec3 &q = ch->pose->VertexList[v];
                worst = std::max(worst, std::hypot(q.x - want_x, q.z - want_z) + fabs(q.y - p.y));
            }
            EXPECT_LE(worst, report_figure(run.out, "posed within ") + 0.01) << run.out;
            EXPECT_LT(worst, 5.0);
        }
        character_free(ch);
    }
}

// ---------------------------------------------------------------------------
// Broken models: one message, exit status 2, nothing left in the folder.

static std::string with(const TestModel &base, const std::function<void(nlohmann::json &)> &change)
{
    TestModel tm = base;
    nlohmann::json doc = nlohmann::json::parse(tm.gltf.gltf_text());
    change(doc);
    return doc.dump();
}

// Bytes added to a model as a buffer of their own (a data URI) and a view
// of them; returns the view.
static int view_add(nlohmann::json &d, const void *data, size_t size)
{
    std::vector<uint8_t> bytes((const uint8_t *)data, (const uint8_t *)data + size);
    d["buffers"].push_back({{"byteLength", size}, {"uri", GltfModel::buffer_uri(bytes)}});
    d["bufferViews"].push_back({{"buffer", d["buffers"].size() - 1}, {"byteLength", size}});
    return (int)d["bufferViews"].size() - 1;
}

template <typename T>
static int accessor_add(nlohmann::json &d, const std::vector<T> &values, int component, const char *type, int per_element)
{
    int view = view_add(d, values.data(), values.size() * sizeof(T));
    d["accessors"].push_back(
        {{"bufferView", view}, {"componentType", component}, {"count", values.size() / per_element}, {"type", type}});
    return (int)d["accessors"].size() - 1;
}

// The test model's accessors (test_model_build) and its vertex count.
enum { TA_POSITION, TA_TEXCOORD, TA_JOINTS, TA_WEIGHTS, TA_SIDES, TA_CAP, TA_BINDS, TA_TIMES, TA_BEND };
static const int TM_VERTEX_COUNT = 81;

// The inverse bind matrices with the first joint's replaced.
static std::function<void(nlohmann::json &)> first_bind(const std::vector<float> &m)
{
    return [m](nlohmann::json &d) {
        int view = view_add(d, m.data(), m.size() * sizeof(float));
        d["accessors"][TA_BINDS]["sparse"] = {{"count", 1},
                                              {"indices", {{"bufferView", view_add(d, "\0\0\0\0", 4)}, {"componentType", 5125}}},
                                              {"values", {{"bufferView", view}}}};
    };
}

// Every refusal of a model: one line "talvo_import: FILE: what is wrong",
// exit status 2, and nothing written.
TEST(ImportBadModels, OneMessageAndNothingWritten)
{
    TestModel tm;
    test_model_build(&tm, checker_png());
    TestModel parts;
    test_model_parts(tm, &parts, 0.02);
    TestModel big;
    TestModelShape shape;
    shape.rings = 200;
    shape.segments = 170; // 34,371 vertices
    test_model_build(&big, {}, shape);
    std::vector<uint8_t> glb = tm.gltf.glb();
    std::vector<uint8_t> glb_no_json = glb, glb_json_long = glb;
    glb_no_json[16] = 'X'; // the first chunk's type
    uint32_t json_long = (uint32_t)glb.size() - 20 + 1; // the JSON chunk one byte past the file's end
    memcpy(&glb_json_long[12], &json_long, 4);
    std::vector<uint8_t> wide_png;
    std::vector<uint8_t> wide_rgba(4097 * 4, 255);
    stbi_write_png_to_func(png_put, &wide_png, 4097, 1, 4, wide_rgba.data(), 4097 * 4);
    // 32,767 joints: one more than the limbs that fit beside a root.
    nlohmann::json many = nlohmann::json::parse(tm.gltf.gltf_text());
    many["skins"][0].erase("inverseBindMatrices");
    for (int k = 0; k < 32767; k++) {
        many["nodes"].push_back({{"name", "j"}});
        many["skins"][0]["joints"].push_back(TM_NODES + k);
    }
    const float mirrored[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float far_away[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1e7f, 0, 1};
    using J = nlohmann::json;
    struct Case {
        std::string name, text, message, args = "";
    } cases[] = {
        // The file and its forms.
        {"malformed", "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [", "the model cannot be read"},
        {"nested", std::string(100, '[') + std::string(100, ']'), "the JSON nests more than 64 levels deep"},
        {"glb_short", "glTF\x02\0\0\0", "the .glb is shorter than its header"},
        {"glb_no_json", std::string(glb_no_json.begin(), glb_no_json.end()), "the .glb has no whole JSON chunk"},
        {"glb_json_long", std::string(glb_json_long.begin(), glb_json_long.end()), "the .glb has no whole JSON chunk"},
        {"missing_buffer", tm.gltf.gltf_text_with_file("absent.bin"), "the model cannot be read"},
        {"missing_buffer_named", tm.gltf.gltf_text_with_file("absent.bin"), "bad_missing_buffer_named/absent.bin is missing (No such file or directory)"},
        {"not_gltf", "hello;", "not a glTF file: it is neither a .glb nor a glTF's JSON text"},
        {"json_not_gltf", "{\"a\": 1}", "not a glTF file: its JSON has no \"asset\" object"},
        {"points_only", with(tm, [](J &d) { for (J &prim : d["meshes"][0]["primitives"]) prim["mode"] = 0; }), "the model holds only points (2 point primitive(s)), which a character cannot: it has no lines or triangles"},
        {"buffer_not_a_file", tm.gltf.gltf_text_with_file("."), "is not a regular file"},
        {"required_extension", with(tm, [](J &d) { d["extensionsRequired"] = {"KHR_techniques_webgl"}; d["extensionsUsed"] = {"KHR_techniques_webgl"}; }),
         "the model requires KHR_techniques_webgl which this importer cannot read"},
        // Nodes.
        {"child_absent", with(tm, [](J &d) { d["nodes"][TM_TOP]["children"] = {99}; }), "node 3 names the child 99, which does not exist"},
        {"own_child", with(tm, [](J &d) { d["nodes"][TM_TOP]["children"] = {TM_TOP}; }), "node 3 is a child of more than one node (or of itself)"},
        {"two_parents", with(tm, [](J &d) { d["nodes"][TM_MESH]["children"] = {TM_TOP}; }), "is a child of more than one node"},
        {"cycle", with(tm, [](J &d) { d["nodes"][TM_TOP]["children"] = {TM_ARMATURE}; }), "the node hierarchy is cyclic"},
        {"matrix_short", with(tm, [](J &d) { d["nodes"][TM_MESH]["matrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}; }), "node 4 has a matrix of 15 numbers, not 16"},
        {"translation_short", with(tm, [](J &d) { d["nodes"][TM_BASE]["translation"] = {0, 1}; }), "node 1: its translation is not 3 numbers"},
        {"rotation_short", with(tm, [](J &d) { d["nodes"][TM_BASE]["rotation"] = {0, 0, 1}; }), "node 1: its rotation is not 4 numbers"},
        {"scale_short", with(tm, [](J &d) { d["nodes"][TM_BASE]["scale"] = {1, 1}; }), "node 1: its scale is not 3 numbers"},
        {"mesh_absent", with(tm, [](J &d) { d["nodes"][TM_MESH]["mesh"] = 7; }), "node 4 names the mesh 7, which does not exist"},
        // Skins.
        {"no_mesh", with(tm, [](J &d) { d["nodes"][TM_MESH].erase("mesh"); d["nodes"][TM_MESH].erase("skin"); }), "the model has no mesh: no node holds one"},
        {"skin_absent", with(tm, [](J &d) { d["nodes"][TM_MESH]["skin"] = 4; }), "a node names the skin 4, which does not exist"},
        {"skin_without_joints", with(tm, [](J &d) { d["skins"][0]["joints"] = J::array(); d["skins"][0].erase("inverseBindMatrices"); }), "skin 0 has no joints"},
        {"joint_node_absent", with(tm, [](J &d) { d["skins"][0]["joints"][1] = 99; }), "skin 0 names the joint node 99, which does not exist"},
        {"joint_twice", with(tm, [](J &d) { d["skins"][0]["joints"][1] = TM_MIDDLE; }), "skin 0 names node 2 twice"},
        {"binds_one_short", with(tm, [](J &d) { d["accessors"][TA_BINDS]["count"] = 2; }), "skin 0 has 2 inverse bind matrices for 3 joints"},
        {"binds_not_matrices", with(tm, [](J &d) { d["skins"][0]["inverseBindMatrices"] = TA_POSITION; }), "accessor 0 (inverse bind matrices) has 3 components an element, not 16"},
        {"bind_singular", with(tm, first_bind(std::vector<float>(16, 0.0f))), "skin 0: joint 0 has a singular inverse bind matrix"},
        {"bind_mirrored", with(tm, first_bind(std::vector<float>(mirrored, mirrored + 16))), "bind pose is mirrored, which limbs cannot be"},
        {"joint_far_away", with(tm, first_bind(std::vector<float>(far_away, far_away + 16))), "lies outside the model units"},
        {"stored_pose_flat", with(tm, [](J &d) { d["nodes"][TM_ARMATURE]["scale"] = {0, 0, 0}; }), "the skin's bind pose is singular"},
        {"rigid_under_flat_joint", with(parts, [](J &d) { d["nodes"][TM_TOP]["scale"] = {1.0, 0.0, 1.0}; }), "follows the joint node 3, whose stored pose is singular"},
        {"too_many_joints", many.dump(), "the model has 32770 joints, over the limit of 32766 limbs"},
        // Accessors.
        {"accessor_absent", with(tm, [](J &d) { d["meshes"][0]["primitives"][0]["indices"] = 99; }), "accessor"},
        {"binds_absent", with(tm, [](J &d) { d["skins"][0]["inverseBindMatrices"] = 99; }), "inverse bind matrices names the accessor 99, which does not exist"},
        {"accessor_past_view", with(tm, [](J &d) { d["accessors"][0]["count"] = 100000; }), "elements reach past the end of buffer view"},
        {"accessor_one_past_view", with(tm, [](J &d) { d["accessors"][TA_POSITION]["count"] = TM_VERTEX_COUNT + 1; }), "accessor 0 (mesh 0 primitive 0 POSITION): 82 elements reach past the end of buffer view 0"},
        {"accessor_past_view_start", with(tm, [](J &d) { d["accessors"][TA_POSITION]["byteOffset"] = 4000; }), "accessor 0 (mesh 0 primitive 0 POSITION) starts past the end of its buffer view"},
        {"view_past_buffer", with(tm, [](J &d) { d["bufferViews"][0]["byteLength"] = 1 << 24; }), "buffer view 0 reaches past the end of buffer 0"},
        {"elements_overlap", with(tm, [](J &d) { d["bufferViews"][0]["byteStride"] = 4; }), "accessor 0 (mesh 0 primitive 0 POSITION): its elements overlap (stride 4)"},
        {"not_finite", with(tm, [](J &d) { d["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = accessor_add(d, std::vector<float>(3 * TM_VERTEX_COUNT, NAN), 5126, "VEC3", 3); }), "holds a value that is not a finite number"},
        {"sparse_signed_indices", with(tm, [](J &d) { d["accessors"][TA_POSITION]["sparse"] = {{"count", 1}, {"indices", {{"bufferView", view_add(d, "\0\0\0\0", 4)}, {"componentType", 5122}}}, {"values", {{"bufferView", view_add(d, std::string(12, '\0').data(), 12)}}}}; }), "its sparse indices are not unsigned integers"},
        {"sparse_index_past_end", with(tm, [](J &d) { uint32_t at = TM_VERTEX_COUNT; d["accessors"][TA_POSITION]["sparse"] = {{"count", 1}, {"indices", {{"bufferView", view_add(d, &at, 4)}, {"componentType", 5125}}}, {"values", {{"bufferView", view_add(d, std::string(12, '\0').data(), 12)}}}}; }), "a sparse index 81 names no element (it has 81)"},
        {"sparse_values_short", with(tm, [](J &d) { d["accessors"][TA_POSITION]["sparse"] = {{"count", 2}, {"indices", {{"bufferView", view_add(d, "\0\0\0\0\1\0\0\0", 8)}, {"componentType", 5125}}}, {"values", {{"bufferView", view_add(d, std::string(12, '\0').data(), 12)}}}}; }), "2 elements reach past the end of buffer view"},
        {"sparse_zeros_huge", with(tm, [](J &d) { d["accessors"][TA_POSITION].erase("bufferView"); d["accessors"][TA_POSITION]["count"] = 1 << 30; d["accessors"][TA_POSITION]["sparse"] = {{"count", 1}, {"indices", {{"bufferView", view_add(d, "\0\0\0\0", 4)}, {"componentType", 5125}}}, {"values", {{"bufferView", view_add(d, std::string(12, '\0').data(), 12)}}}}; }), "elements of zeros, more than a model of 1 GiB holds"},
        // Primitives.
        {"unknown_mode", with(tm, [](J &d) { d["meshes"][0]["primitives"][0]["mode"] = 9; }), "mesh 0 primitive 0 has the unknown mode 9"},
        {"no_position", with(tm, [](J &d) { d["meshes"][0]["primitives"][0]["attributes"].erase("POSITION"); }), "mesh 0 primitive 0 has no POSITION"},
        {"position_not_vec3", with(tm, [](J &d) { d["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = TA_TEXCOORD; }), "accessor 1 (mesh 0 primitive 0 POSITION) has 2 components an element, not 3"},
        {"joints_without_weights", with(tm, [](J &d) { d["meshes"][0]["primitives"][0]["attributes"].erase("WEIGHTS_0"); }), "mesh 0 primitive 0 has JOINTS_0 without WEIGHTS_0"},
        {"not_skinned", with(tm, [](J &d) { d["meshes"][0]["primitives"][0]["attributes"].erase("WEIGHTS_0"); d["meshes"][0]["primitives"][0]["attributes"].erase("JOINTS_0"); }), "mesh 0 primitive 0 has no JOINTS_0 and WEIGHTS_0: it is not skinned"},
        {"weights_short", with(tm, [](J &d) { d["accessors"][TA_WEIGHTS]["count"] = TM_VERTEX_COUNT - 1; }), "mesh 0 primitive 0: JOINTS_0 or WEIGHTS_0 does not have one element per vertex"},
        {"joint_out_of_range", with(tm, [](J &d) { d["skins"][0]["joints"] = {2, 1}; }), "names the joint 2, which the skin does not have"},
        {"no_weight", with(tm, [](J &d) { d["meshes"][0]["primitives"][0]["attributes"]["WEIGHTS_0"] = accessor_add(d, std::vector<float>(4 * TM_VERTEX_COUNT, 0.0f), 5126, "VEC4", 4); }), "mesh 0 primitive 0: vertex 0 has no weight on any joint"},
        // Far from the origin at the smallest scale there is: past 2^31 units.
        {"outside_model_units", with(tm, [](J &d) { d["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = accessor_add(d, std::vector<float>(3 * TM_VERTEX_COUNT, 3.0f), 5126, "VEC3", 3); }), "vertex 0 lies outside the 32-bit model units (scale 1e-09)", "--scale 1e-9"},
        {"index_names_no_vertex", with(tm, [](J &d) { d["meshes"][0]["primitives"][0]["indices"] = accessor_add(d, std::vector<uint16_t>{0, 1, TM_VERTEX_COUNT}, 5123, "SCALAR", 1); }), "mesh 0 primitive 0: the index 81 names no vertex (it has 81)"},
        {"too_many_vertices", big.gltf.gltf_text(), "the files hold at most 32768 vertices"},
        // Materials and images.
        {"material_absent", with(tm, [](J &d) { d["meshes"][0]["primitives"][0]["material"] = 9; }), "a primitive names the material 9, which does not exist"},
        {"texture_absent", with(tm, [](J &d) { d["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"] = 9; }), "material 0 names the texture 9, which does not exist"},
        {"texture_without_image", with(tm, [](J &d) { d["textures"][0].erase("source"); }), "texture 0 has no image"},
        {"no_texcoord", with(tm, [](J &d) { d["meshes"][0]["primitives"][0]["attributes"].erase("TEXCOORD_0"); }), "mesh 0 primitive 0 is textured but has no TEXCOORD_0"},
        {"texcoord_short", with(tm, [](J &d) { d["accessors"][TA_TEXCOORD]["count"] = TM_VERTEX_COUNT - 1; }), "mesh 0 primitive 0: TEXCOORD_0 does not have one element per vertex"},
        {"image_not_an_image", with(tm, [](J &d) { d["images"][0]["bufferView"] = view_add(d, "<svg width='1'/>", 16); }), "image 0 is not an image this importer reads (PNG, JPEG, TGA, BMP, GIF, PSD, PNM or HDR)"},
        {"image_damaged", with(tm, [](J &d) { d["images"][0]["bufferView"] = view_add(d, "GIF89a\1\0\1\0\0\0\0;", 14); }), "image 0 cannot be decoded: its data is damaged"},
        {"image_view_past_buffer", with(tm, [](J &d) { d["bufferViews"][d["images"][0]["bufferView"].get<int>()]["byteLength"] = 1 << 20; }), "image 0: its buffer view 6 reaches past the end of buffer 0"},
        {"image_too_wide", with(tm, [&](J &d) { d["images"][0]["bufferView"] = view_add(d, wide_png.data(), wide_png.size()); }), "is 4097 x 1 texels, over the limit of 4096 a side"},
        // Animations.
        {"sampler_absent", with(tm, [](J &d) { d["animations"][0]["channels"][0]["sampler"] = 5; }), "animation 0, channel 0: the sampler 5 does not exist"},
        {"target_absent", with(tm, [](J &d) { d["animations"][0]["channels"][0]["target"]["node"] = 99; }), "animation 0, channel 0: the target node 99 does not exist"},
        {"no_keys", with(tm, [](J &d) { d["accessors"][TA_TIMES]["count"] = 0; d["accessors"][TA_BEND]["count"] = 0; }), "animation 0, channel 0 has no keys"},
        {"keys_and_values", with(tm, [](J &d) { d["accessors"][TA_BEND]["count"] = 2; }), "animation 0, channel 0: 3 keys but 2 values"},
        {"times_not_increasing", with(tm, [](J &d) { d["animations"][0]["samplers"][0]["input"] = accessor_add(d, std::vector<float>{0, 0.5f, 0.5f}, 5126, "SCALAR", 1); }), "animation 0, channel 0: its times do not increase"},
        {"too_many_poses", tm.gltf.gltf_text(), "animation 0 lasts 1 s: 100000 poses at 1e-05 s each, over the limit of 32767", "-t 0.00001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = folder("bad_" + c.name);
        ASSERT_TRUE(write_text(dir + "model.gltf", c.text));
        ASSERT_EQ(system(("mkdir -p " + dir + "out").c_str()), 0);
        CommandRun run = import_run(dir + "model.gltf " + dir + "out/name.bed " + c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // One line for the user: the tool, the model, what is wrong.
        EXPECT_EQ(run.err.rfind("talvo_import: " + dir + "model.gltf: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(files_in(dir + "out").empty());
    }

    // The edges those checks must leave alone: a node tree that is one chain
    // of every node (the deepest node has all the others above it).
    std::string dir = folder("bad_edges");
    ASSERT_TRUE(write_text(dir + "chain.gltf", with(tm, [](nlohmann::json &d) {
                               d["nodes"][TM_TOP]["children"] = {TM_MESH};
                               d["scenes"][0]["nodes"] = {TM_ARMATURE};
                           })));
    CommandRun chain = import_run(dir + "chain.gltf " + dir + "chain.bed");
    EXPECT_EQ(chain.status, 0) << chain.err;
}

// The library refuses what the command checks before it calls it: a program
// of its own reaches it with any options.
TEST(ImportBadModels, TheLibraryRefusesOptionsThatCannotSample)
{
    TestModel tm;
    test_model_build(&tm, {});
    const std::string text = tm.gltf.gltf_text();
    struct Case {
        double scale, pose_seconds;
        const char *message;
    } cases[] = {
        {0.0, GLTF_POSE_SECONDS, "the scale 0 is not above 0"},
        {GLTF_DEFAULT_SCALE, 0.0, "the pose time 0 is not above 0"},
        {GLTF_DEFAULT_SCALE, INFINITY, "the pose time inf is not above 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ImportOptions options;
        options.scale = c.scale;
        options.pose_seconds = c.pose_seconds;
        ImportResult result;
        Refusal failure;
        EXPECT_FALSE(import_gltf((const uint8_t *)text.data(), text.size(), "", "model.gltf", options, &result, &failure));
        EXPECT_EQ(failure.file, "model.gltf");
        EXPECT_EQ(failure.text, c.message);
    }
}

// Inputs that are no regular files: refused by name, at once (a FIFO's open
// must not wait for a writer, a device must not be read for ever); the time
// limit only catches a hang.
TEST(ImportBadModels, InputsThatAreNotRegularFiles)
{
    TestModel tm;
    test_model_build(&tm, {});
    std::string dir = folder("not_regular");
    ASSERT_EQ(system(("mkfifo " + dir + "fifo.glb " + dir + "fifo.bin").c_str()), 0);
    ASSERT_TRUE(write_text(dir + "with_fifo.gltf", tm.gltf.gltf_text_with_file("fifo.bin")));
    struct Case {
        std::string model, message;
    } cases[] = {
        {dir + "fifo.glb", "talvo_import: " + dir + "fifo.glb: is not a regular file"},
        {dir, "talvo_import: " + dir + ": is not a regular file"},
        {"/dev/zero", "talvo_import: /dev/zero: is not a regular file"},
        {dir + "with_fifo.gltf", "fifo.bin is not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        CommandRun run = command_run("timeout 60 " + std::string(TALVO_IMPORT) + " " + c.model + " " + dir + "out/x.bed");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(files_in(dir + "out").empty());
    }
}

TEST(ImportBadModels, UnwritableOutputLeavesNothingBehind)
{
    TestModel tm;
    test_model_build(&tm, checker_png());
    std::string dir = folder("unwritable");
    ASSERT_TRUE(write_text(dir + "model.gltf", tm.gltf.gltf_text()));
    // The description's name is taken by a folder: found once the files
    // are written under their temporary names.
    ASSERT_EQ(system(("mkdir -p " + dir + "out/name.bed/x").c_str()), 0);
    CommandRun run = import_run(dir + "model.gltf " + dir + "out/name.bed");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
    EXPECT_EQ(files_in(dir + "out"), std::vector<std::string>{"name.bed"});
    // A folder that is missing is made, as the README's own command needs.
    CommandRun missing = import_run(dir + "model.gltf " + dir + "absent/deeper/name.bed");
    EXPECT_EQ(missing.status, 0) << missing.err;
    EXPECT_EQ(files_in(dir + "absent/deeper").size(), 5u);
}

// ---------------------------------------------------------------------------
// Texture coordinates.

// A texture transform on the material: coordinates stored scaled, moved or
// turned, with the transform that undoes it, give the same texels.
TEST(ImportSkinnedModel, TextureTransformsAreAppliedToTheCoordinates)
{
    TestModel tm;
    test_model_build(&tm, checker_png());
    TestModelShape shape;
    std::vector<std::pair<double, double>> uv; // as test_model_build writes them
    for (int r = 0; r < shape.rings; r++)
        for (int k = 0; k <= shape.segments; k++) uv.push_back({(double)k / shape.segments, (double)r / (shape.rings - 1)});
    struct Case {
        const char *name;
        std::function<std::pair<double, double>(double, double)> stored;
        nlohmann::json transform;
    } cases[] = {
        {"scaled", [](double u, double v) { return std::make_pair(u / 2, v / 4); }, {{"scale", {2.0, 4.0}}}},
        {"moved", [](double u, double v) { return std::make_pair(u - 0.5, v + 0.25); }, {{"offset", {0.5, -0.25}}}},
        // glTF turns (u, v) by (cos, sin; -sin, cos): a quarter turn takes
        // (-v, u) back to (u, v).
        {"turned", [](double u, double v) { return std::make_pair(-v, u); }, {{"rotation", M_PI / 2}}},
    };
    std::string dir = folder("texture_transform");
    ASSERT_TRUE(write_text(dir + "plain.gltf", tm.gltf.gltf_text()));
    ASSERT_EQ(import_run(dir + "plain.gltf " + dir + "plain.bed").status, 0);
    Records want = records_of(dir + "plain.bed");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = with(tm, [&](nlohmann::json &d) {
            std::vector<float> stored;
            for (const auto &p : uv) {
                std::pair<double, double> s = c.stored(p.first, p.second);
                stored.insert(stored.end(), {(float)s.first, (float)s.second});
            }
            d["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"] = accessor_add(d, stored, 5126, "VEC2", 2);
            d["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["extensions"] = {{"KHR_texture_transform", c.transform}};
            d["extensionsUsed"] = {"KHR_texture_transform"};
            d["extensionsRequired"] = {"KHR_texture_transform"};
        });
        ASSERT_TRUE(write_text(dir + c.name + ".gltf", text));
        CommandRun run = import_run(dir + c.name + ".gltf " + dir + c.name + ".bed");
        ASSERT_EQ(run.status, 0) << run.err;
        Records back = records_of(dir + c.name + ".bed");
        for (int kind = 0; kind < 3; kind++) EXPECT_TRUE(back.faces[kind] == want.faces[kind]) << kind + 2 << " corners";
    }
}

// Vertex colours on an untextured material: each face takes the mean of its
// corners' colours, as a palette texture of that colour.
TEST(ImportRigidModels, VertexColoursBecomePaletteTextures)
{
    GltfModel g = robot(false);
    // Corners at +x red, at -x blue (linear); triangles across both get the
    // mean of their three corners: two thirds of one, a third of the other.
    std::vector<float> colours;
    for (int k = 0; k < 8; k++) colours.insert(colours.end(), {k & 1 ? 1.0f : 0.0f, 0.0f, k & 1 ? 0.0f : 1.0f});
    g.doc["meshes"][0]["primitives"][0]["attributes"]["COLOR_0"] = g.accessor(colours, 5126, "VEC3", 3);
    std::string dir = folder("vertex_colours");
    ASSERT_TRUE(write_text(dir + "m.gltf", g.gltf_text()));
    CommandRun run = import_run(dir + "m.gltf " + dir + "m.bed");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("colours: 24 faces took the mean of their vertices' colours (COLOR_0), as 4 palette textures"),
              std::string::npos) << run.out;
    Character *ch = character_load((dir + "m.bed").c_str());
    const Real *real = ch->retr->real;
    EXPECT_EQ(real->TextureCount, 4);
    EXPECT_EQ(run.out.find("made from untextured materials' colours"), std::string::npos) << run.out;
    // The nearest palette colour in OKLab.
    auto nearest = [](double r, double gr, double b) {
        Lab want = oklab_of_linear(r, gr, b);
        int best = 0;
        double best_d = 1e9;
        for (int i = 0; i < 255; i++) {
            double d = oklab_distance(want, oklab_of_srgb(palette_table[i][0], palette_table[i][1], palette_table[i][2]));
            if (d < best_d) best_d = d, best = i;
        }
        return best;
    };
    // Every quad's colour by where its corners are.
    int checked = 0;
    for (int m = 0; m < real->QuadMapCount; m++) {
        const QuadMap &map = real->QuadMapList[m];
        const QuadFace &f = real->QuadFaceList[map.Face];
        int plus = 0;
        for (int16_t v : f.Index) plus += real->VertexList[v].x > 0;
        const Texture &t = real->TextureList[map.Texture];
        int want = plus == 4 ? nearest(1, 0, 0) : plus == 0 ? nearest(0, 0, 1) : -1;
        if (want < 0) continue;
        EXPECT_EQ((int)t.bitmap[0], want) << m;
        checked++;
    }
    EXPECT_EQ(checked, 4); // the +x and -x sides of both cubes
    character_free(ch);
}

// ---------------------------------------------------------------------------
// The report names the cause of what it approximates.

TEST(ImportReport, NamesTheNodeJointOrAnimationACauseComesFrom)
{
    TestModel tm;
    test_model_build(&tm, {});
    std::string plain = tm.gltf.gltf_text();
    std::string late = with(tm, [](nlohmann::json &d) {
        d["animations"][0]["samplers"][0]["input"] = accessor_add(d, std::vector<float>{0.04f, 0.54f, 1.0f}, 5126, "SCALAR", 1);
        d["animations"][0]["samplers"][1]["input"] = d["animations"][0]["samplers"][0]["input"];
    });
    std::string widened = with(tm, [](nlohmann::json &d) { d["nodes"][TM_ARMATURE]["scale"] = {1.0, 1.5, 1.0}; });
    TestModel textured;
    test_model_build(&textured, checker_png());
    std::string missing_image = with(textured, [](nlohmann::json &d) { d["images"][0] = {{"uri", "gone/checker.png"}}; });
    std::string centimetres = with(tm, [](nlohmann::json &d) { d["nodes"][TM_ARMATURE]["scale"] = {0.01, 0.01, 0.01}; });
    std::string other_rig = with(tm, [](nlohmann::json &d) {
        d["nodes"].push_back({{"name", "Rig2"}});
        d["animations"][1]["channels"][0]["target"]["node"] = TM_NODES;
        d["animations"][1]["channels"][1]["target"]["node"] = TM_NODES;
    });
    // The slide as a cubic spline: each key's value lies between tangents
    // far from it, and only the value says how far the joint moves.
    std::string cubic = with(tm, [](nlohmann::json &d) {
        std::vector<float> keys;
        for (float x : {0.0f, 0.1f, 0.0f}) keys.insert(keys.end(), {-2.0f, 0, 0, x, 0.5f, 0, 2.0f, 0, 0});
        d["animations"][1]["samplers"][1]["output"] = accessor_add(d, keys, 5126, "VEC3", 3);
        d["animations"][1]["samplers"][1]["interpolation"] = "CUBICSPLINE";
    });
    struct Case {
        const char *name;
        std::string text, args, line;
    } cases[] = {
        {"moves", plain, "", "joint base moves (translation up to 0.1 in turn): limbs only turn"},
        {"moves_cubic", cubic, "", "joint base moves (translation up to 0.1 in turn): limbs only turn"},
        {"step", plain, "", "every key falls on a step of 0.5 s: -t 0.5 would keep each one as a pose"},
        {"exact_step", plain, "-t 0.5", ""},
        {"late_keys", late, "", "bend's keys run 0.04-1.00 s, sampled from 0.04 s every 0.1667 s, the last pose short of the end"},
        {"scaled", widened, "", "node armature has the non-uniform scale 1, 1.5, 1: baked into the mesh; the limbs below it only turn"},
        {"centimetres", centimetres, "--scale 0.00001", "node armature has the scale 0.01: baked into the mesh"},
        {"other_rig", other_rig, "", "animation turn moves no node of the imported meshes: left out"},
        {"image_left_behind", missing_image, "", "image 0 (gone/checker.png) could not be read: the faces of its materials take their colour"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = folder(std::string("report_") + c.name);
        ASSERT_TRUE(write_text(dir + "m.gltf", c.text));
        CommandRun run = import_run(dir + "m.gltf " + dir + "m.bed " + c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        if (c.line.empty()) {
            EXPECT_EQ(run.out.find("every key falls on a step"), std::string::npos) << run.out;
        } else {
            EXPECT_NE(run.out.find("  " + c.line), std::string::npos) << run.out;
        }
    }
}

// ---------------------------------------------------------------------------
// Models from other programs.

// The demo's export packed by gltfpack: quantised positions, normals and
// texture coordinates (with a texture transform), animations resampled.
// The same character within the reported error; its meshopt-compressed form
// too (refused by name in a build without meshoptimizer).
TEST(ImportOutsideModels, GltfpackQuantisedFormsOfTheDemo)
{
    NEED_CONSUMER(consumer_program("gltfpack"));
    std::string dir = folder("gltfpack");
    ASSERT_EQ(command_run(std::string(TALVO_EXPORT) + " " + TALVO_DEMO_BED + " " + dir + "kep.glb").status, 0);
    Records want = records_of(TALVO_DEMO_BED);
    std::vector<const char *> forms = {"", "-vpn"};
#ifdef TALVO_IMPORT_MESHOPT
    forms.push_back("-cc"); // meshopt compression, decoded before the model is read
#endif
    for (const char *form : forms) {
        SCOPED_TRACE(form);
        std::string packed = dir + "packed" + form + ".glb";
        CommandRun pack = command_run("gltfpack -i " + dir + "kep.glb -o " + packed + " " + form);
        ASSERT_EQ(pack.status, 0) << pack.err;
        CommandRun run = import_run(packed + " " + dir + "out" + form + "/kep.bed");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_LT(report_figure(run.out, "posed within "), 1.0) << run.out;
        EXPECT_NE(run.out.find("every key falls on a step of 0.03333 s"), std::string::npos) << run.out;
        Records back = records_of(dir + "out" + form + "/kep.bed");
        // gltfpack orders the triangles anew, so fewer pairs meet as quads:
        // the same triangles drawn, the same lines, the same textures.
        EXPECT_EQ(back.face_counts[0], want.face_counts[0]);
        EXPECT_EQ(back.face_counts[1] + 2 * back.face_counts[2], want.face_counts[1] + 2 * want.face_counts[2]);
        EXPECT_EQ(back.textures, want.textures);
        ASSERT_EQ(back.limbs.size(), want.limbs.size());
        for (const auto &m : want.motions) {
            ASSERT_TRUE(back.motions.count(m.first)) << m.first;
            EXPECT_EQ(std::get<1>(back.motions[m.first]), std::get<1>(m.second)) << m.first;
        }
        // Corners (position, limb, texel, texture) as the original's, but
        // for the few that the quantised positions round to a neighbour.
        std::set<std::pair<std::string, std::tuple<int32_t, int32_t, int32_t, int, int, int>>> corners[2];
        for (int k = 0; k < 2; k++)
            for (int kind = 0; kind < 3; kind++)
                for (const auto &face : (k ? back : want).faces[kind])
                    for (const auto &corner : face.second) corners[k].insert({face.first, corner});
        size_t same = 0;
        for (const auto &c : corners[1]) same += corners[0].count(c);
        EXPECT_GT(same, corners[1].size() * 9 / 10) << same << " of " << corners[1].size();
    }
#ifndef TALVO_IMPORT_MESHOPT
    CommandRun packed = command_run("gltfpack -i " + dir + "kep.glb -o " + dir + "compressed.glb -cc");
    ASSERT_EQ(packed.status, 0) << packed.err;
    CommandRun run = import_run(dir + "compressed.glb " + dir + "compressed/kep.bed");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("the model requires EXT_meshopt_compression which this importer cannot read"),
              std::string::npos) << run.err;
#endif
}

// glTF samples of Debian's assimp-testmodels: a skinned one, static ones with
// cameras, morph targets and textures, each with what the report must say.
TEST(ImportOutsideModels, AssimpSampleModels)
{
    const std::string root = "/usr/share/assimp/models/glTF2/";
    NEED_CONSUMER(consumer_path(root, "assimp-testmodels"));
    struct Case {
        const char *model;
        int limbs;
        const char *motion;
        int poses;
        const char *line;
    } cases[] = {
        {"simple_skin/simple_skin.gltf", 3, "ANIM_0", 33, "6 of 10 vertices had weight on more than one joint"},
        {"BoxTextured-glTF/BoxTextured.gltf", 1, "REST", 1, "from 1 mesh node(s) of a static model, held by one limb"},
        {"cameras/Cameras.gltf", 1, "REST", 1, "2 camera(s) not imported"},
        {"glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf", 1, "REST", 1,
         "the morph targets of 1 primitive(s) not imported: their base shape is"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        std::string dir = folder("assimp" + std::to_string(n++));
        CommandRun run = import_run(root + c.model + " " + dir + "m.bed");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
        Character *ch = character_load((dir + "m.bed").c_str());
        EXPECT_EQ((int)ch->sktr->skel->LimbCount, c.limbs);
        ASSERT_TRUE(ch->motions->next);
        EXPECT_STREQ(ch->motions->next->motn.Name, c.motion);
        EXPECT_EQ((int)ch->motions->next->motn.PoseCount, c.poses);
        character_free(ch);
    }
}

// FBX and COLLADA models of Debian's assimp-testmodels converted to glTF by
// assimp's own command, as a user of those formats would: each imports, with
// what the report must say of it (their image files were left behind on the
// machines that made them; their nodes carry the scales of their units).
TEST(ImportOutsideModels, AssimpConversionsOfFbxAndColladaModels)
{
    const std::string root = "/usr/share/assimp/models/";
    NEED_CONSUMER(consumer_program("assimp"));
    NEED_CONSUMER(consumer_path(root + "FBX", "assimp-testmodels"));
    struct Case {
        const char *model;
        int limbs, poses;
        std::vector<std::string> lines;
    } cases[] = {
        {"Collada/duck.dae", 1, 1,
         {"from 1 mesh node(s) of a static model, held by one limb",
          "image 0 (./duckCM.tga) could not be read: the faces of its materials take their colour",
          "node VisualSceneNode has the scale 0.01: baked into the mesh"}},
        {"Collada/kwxport_test_vcolors.dae", 1, 1,
         {"colours: 12 faces took the mean of their vertices' colours (COLOR_0), as 5 palette textures",
          "node cube.max has the scale 0.0254: baked into the mesh"}},
        {"FBX/spider.fbx", 1, 1, {"from 19 mesh node(s) of a static model, held by one limb"}},
        {"FBX/huesitos.fbx", 10, 10,
         {"from 1 skinned mesh node(s) of 1 skin(s) on one skeleton",
          "Armature|Action's keys run 0.00-1.56 s, sampled from 0.00 s every 0.1667 s",
          "node Armature has the scale 100: baked into the mesh"}},
        {"FBX/animation_with_skeleton.fbx", 15, 5, {"node Armature has the scale 100: baked into the mesh"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        std::string dir = folder("assimp_converted" + std::to_string(n++));
        CommandRun converted = command_run("assimp export " + root + c.model + " " + dir + "m.glb -fglb2");
        ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
        CommandRun run = import_run(dir + "m.glb " + dir + "m.bed");
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string &line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
        Character *ch = character_load((dir + "m.bed").c_str());
        EXPECT_EQ((int)ch->sktr->skel->LimbCount, c.limbs);
        int poses = 0;
        for (const Motn *m = ch->motions->next; m; m = m->next) poses += m->motn.PoseCount;
        EXPECT_EQ(poses, c.poses);
        character_free(ch);
    }
}

#ifdef TALVO_IMPORT_MESHOPT
// Meshopt-compressed views that cannot be decoded: one line each, exit 2.
TEST(ImportBadModels, MeshoptViewsThatCannotBeDecoded)
{
    TestModel tm;
    test_model_build(&tm, {});
    auto compressed = [&](nlohmann::json ext) {
        return with(tm, [ext](nlohmann::json &d) {
            d["bufferViews"][0]["extensions"] = {{"EXT_meshopt_compression", ext}};
            d["extensionsUsed"] = {"EXT_meshopt_compression"};
        });
    };
    nlohmann::json base = {{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 16}, {"byteStride", 12}, {"count", 81}};
    auto changed = [&](const char *key, nlohmann::json value) {
        nlohmann::json ext = base;
        ext[key] = value;
        return compressed(ext);
    };
    struct Case {
        std::string name, text, message;
    } cases[] = {
        {"undecodable", compressed(base), "buffer view 0: its meshopt data (ATTRIBUTES) cannot be decoded"},
        {"no_buffer", changed("buffer", 9), "buffer view 0: its meshopt data names no buffer"},
        {"past_buffer", changed("byteLength", 1 << 24), "buffer view 0: its meshopt data reaches past the end of buffer 0"},
        {"too_many", changed("count", 1 << 20), "buffer view 0: 1048576 elements of 12 bytes from 16 bytes of meshopt data"},
        {"not_a_count", changed("count", -1), "a meshopt buffer view's count is not a count"},
        {"filter", changed("filter", "QUATERNION"), "buffer view 0: the meshopt filter QUATERNION does not fit its data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = folder("meshopt_" + c.name);
        ASSERT_TRUE(write_text(dir + "model.gltf", c.text));
        CommandRun run = import_run(dir + "model.gltf " + dir + "out/name.bed");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "talvo_import: " + dir + "model.gltf: " + c.message + "\n");
        EXPECT_TRUE(files_in(dir + "out").empty());
    }
}
#endif

#ifdef TALVO_IMPORT_DRACO
#include "tests/import/gltf_draco.h"

// The test model's first primitive (the column's sides) as a Draco mesh,
// encoded by Draco's own encoder without quantisation, in the point and
// face order of the original: it imports to the same records.
TEST(ImportOutsideModels, DracoCompressedMeshOfTheTestModel)
{
    TestModel tm;
    TestModelShape shape;
    test_model_build(&tm, {}, shape);
    GltfModel draco;
    ASSERT_TRUE(test_model_draco(tm, shape, &draco));
    nlohmann::json plain = nlohmann::json::parse(tm.gltf.gltf_text());
    plain["meshes"][0]["primitives"][0]["attributes"].erase("TEXCOORD_0");

    std::string dir = folder("draco");
    ASSERT_TRUE(write_text(dir + "plain.gltf", plain.dump()));
    ASSERT_TRUE(write_text(dir + "draco.gltf", draco.gltf_text()));
    CommandRun a = import_run(dir + "plain.gltf " + dir + "plain.bed");
    CommandRun b = import_run(dir + "draco.gltf " + dir + "draco.bed");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    Records want = records_of(dir + "plain.bed"), back = records_of(dir + "draco.bed");
    EXPECT_EQ(back.vertices, want.vertices);
    for (int kind = 0; kind < 3; kind++) EXPECT_TRUE(back.faces[kind] == want.faces[kind]) << kind + 2 << " corners";
    EXPECT_TRUE(back.motions == want.motions);
}
#endif

// ---------------------------------------------------------------------------
// Textures as their makers set them.

static void bytes_put(void *context, void *data, int size)
{
    png_put(context, data, size);
}

// The checker as the formats converters write beside a model, each read as
// its PNG is (opaque: BMP keeps no alpha).
TEST(ImportTextures, TgaAndBmpFilesReadAsThePng)
{
    std::vector<uint8_t> rgba = checker_rgba();
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    std::vector<uint8_t> files[3];
    stbi_write_png_to_func(bytes_put, &files[0], 8, 8, 4, rgba.data(), 32);
    stbi_write_tga_to_func(bytes_put, &files[1], 8, 8, 4, rgba.data());
    stbi_write_bmp_to_func(bytes_put, &files[2], 8, 8, 4, rgba.data());
    const char *names[3] = {"checker.png", "checker.tga", "checker.bmp"};
    std::string dir = folder("texture_formats");
    std::set<std::tuple<std::string, int, int, Bytes>> want;
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(names[k]);
        ASSERT_TRUE(write_bytes(dir + names[k], Bytes(files[k].begin(), files[k].end())));
        TestModel tm;
        test_model_build(&tm, checker_png());
        std::string text = with(tm, [&](nlohmann::json &d) {
            d["images"][0] = {{"uri", names[k]}, {"name", "checker"}};
        });
        ASSERT_TRUE(write_text(dir + "m.gltf", text));
        CommandRun run = import_run(dir + "m.gltf " + dir + "m" + std::to_string(k) + ".bed");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find("could not be read"), std::string::npos) << run.out;
        Records r = records_of(dir + "m" + std::to_string(k) + ".bed");
        if (k == 0) want = r.textures;
        else EXPECT_TRUE(r.textures == want);
    }
}

// A glass blended at alpha 0.4 would vanish in one-bit transparency: it is
// drawn opaque, and the report says so; the checker's own transparent
// texels stay transparent.
TEST(ImportTextures, AFaintBlendedMaterialIsDrawnOpaque)
{
    TestModel tm;
    test_model_build(&tm, checker_png());
    std::string dir = folder("texture_faint");
    for (bool textured : {true, false}) {
        SCOPED_TRACE(textured ? "textured" : "colour");
        std::string text = with(tm, [&](nlohmann::json &d) {
            d["materials"][0]["alphaMode"] = "BLEND";
            d["materials"][0]["name"] = "glass";
            d["materials"][0]["pbrMetallicRoughness"]["baseColorFactor"] = {0.2, 0.6, 0.9, 0.4};
            if (!textured) d["materials"][0]["pbrMetallicRoughness"].erase("baseColorTexture");
        });
        ASSERT_TRUE(write_text(dir + "m.gltf", text));
        CommandRun run = import_run(dir + "m.gltf " + dir + "m.bed");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("material 0 (glass) is blended at alpha 0.40, which one-bit transparency cannot draw: "
                               "its faces are drawn opaque"),
                  std::string::npos) << run.out;
        Character *c = character_load((dir + "m.bed").c_str());
        const Texture &t = c->retr->real->TextureList[0];
        int transparent = 0;
        for (int i = 0; i < t.width * t.height; i++) transparent += t.bitmap[i] == 255;
        // The checker's first column and its texel at alpha 100.
        EXPECT_EQ(transparent, textured ? 8 + 1 : 0);
        character_free(c);
    }
}

// Texture coordinates past 0 to 1 on an image whose sides are not powers of
// two: the image is stretched to them, as -s does, so that it repeats at its
// own edges; within 0 to 1 it keeps its size.
TEST(ImportTextures, ARepeatingImageIsStretchedToPowersOfTwo)
{
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 6 * 5; i++) rgba.insert(rgba.end(), {(uint8_t)(i * 8), 100, 200, 255});
    std::vector<uint8_t> png;
    stbi_write_png_to_func(bytes_put, &png, 6, 5, 4, rgba.data(), 24);
    TestModel tm;
    test_model_build(&tm, png);
    std::string dir = folder("texture_repeat");
    struct Case {
        const char *name;
        nlohmann::json transform;
        int width, height;
        bool note;
    } cases[] = {{"within", nullptr, 6, 5, false}, {"repeated", {{"scale", {3.0, 2.0}}}, 8, 8, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = with(tm, [&](nlohmann::json &d) {
            if (c.transform.is_null()) return;
            d["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["extensions"] = {{"KHR_texture_transform", c.transform}};
            d["extensionsUsed"] = {"KHR_texture_transform"};
        });
        ASSERT_TRUE(write_text(dir + c.name + ".gltf", text));
        CommandRun run = import_run(dir + c.name + ".gltf " + dir + c.name + ".bed");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find("image 0 (6 x 5 texels) repeats across its faces: stretched to 8 x 8, as the viewer's -s "
                               "would, so that it wraps at its own edges") != std::string::npos,
                  c.note) << run.out;
        Character *ch = character_load((dir + c.name + ".bed").c_str());
        const Texture &t = ch->retr->real->TextureList[0];
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, c.height);
        // The corners' texels span the image's repeats in its stored size.
        int most = 0;
        for (int f = 0; f < ch->retr->real->QuadMapCount; f++)
            for (int k = 0; k < 4; k++) most = std::max(most, (int)ch->retr->real->QuadMapList[f].Corner[k].u);
        EXPECT_EQ(most, c.note ? 3 * 8 : 6);
        character_free(ch);
    }
}

// The mean OKLab distance of each opaque texel's 3 x 3 mean (in linear
// light) from the source's: the colour an eye sees of fine texels.
static double seen_error(const uint8_t *rgb, const std::vector<uint8_t> &index, int w, int h)
{
    double total = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double want[3] = {0, 0, 0}, got[3] = {0, 0, 0};
            int n = 0;
            for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); yy++)
                for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); xx++, n++)
                    for (int c = 0; c < 3; c++) {
                        size_t j = (size_t)yy * w + xx;
                        want[c] += srgb_byte_linear(rgb[j * 3 + c]);
                        got[c] += srgb_byte_linear(palette_table[index[j]][c]);
                    }
            total += oklab_distance(oklab_of_linear(want[0] / n, want[1] / n, want[2] / n),
                                    oklab_of_linear(got[0] / n, got[1] / n, got[2] / n));
        }
    return total / ((double)w * h);
}

// Textures nobody here made (Debian's assimp test models), each the test
// model's texture: the palette's colours as the importer chooses them
// against the nearest by distance between sRGB bytes, both measured in
// OKLab, texel by texel and as seen over 3 x 3 texels. The figures are the
// README's.
TEST(ImportTextures, PaletteColoursNearerInOklabOverOutsideTextures)
{
    const std::string models = "/usr/share/assimp/models/";
    NEED_CONSUMER(consumer_path(models, "assimp-testmodels"));
    const char *images[] = {"Collada/duckCM.tga", "glTF/CesiumMilkTruck/CesiumMilkTruck.png",
                            "LWO/LWO2/MappingModes/earthSpherical.jpg", "IRRMesh/crackedground_1-6.jpg",
                            "Ogre/TheThing/Wrinkles.jpg", "3DS/CWALL02.jpg", "SMD/holygrail.tga",
                            "Collada/Collada_Sample.jpg", "glTF2/BoxTextured-glTF/CesiumLogoFlat.png",
                            "IRRMesh/brownground_1-1.jpg"};
    std::string dir = folder("palette_error");
    TestModel tm;
    test_model_build(&tm, checker_png());
    double sums[2][2] = {{0, 0}, {0, 0}}; // [rgb, importer][texel, seen]
    for (const char *image : images) {
        SCOPED_TRACE(image);
        int w, h, n;
        uint8_t *rgb = stbi_load((models + image).c_str(), &w, &h, &n, 3);
        ASSERT_TRUE(rgb);
        std::string name = std::string(image).substr(std::string(image).rfind('/') + 1);
        ASSERT_TRUE(write_bytes(dir + name, file_bytes_of(models + image)));
        std::string text = with(tm, [&](nlohmann::json &d) {
            d["images"][0] = {{"uri", name}};
            d["materials"][0]["alphaMode"] = "OPAQUE";
        });
        ASSERT_TRUE(write_text(dir + "m.gltf", text));
        CommandRun run = import_run(dir + "m.gltf " + dir + "m.bed");
        ASSERT_EQ(run.status, 0) << run.err;
        Character *c = character_load((dir + "m.bed").c_str());
        const Texture &t = c->retr->real->TextureList[0];
        ASSERT_EQ(t.width, w);
        ASSERT_EQ(t.height, h);
        std::vector<uint8_t> chosen(t.bitmap, t.bitmap + (size_t)w * h), by_rgb(chosen.size());
        std::unordered_map<uint32_t, uint8_t> nearest;
        double texel[2] = {0, 0};
        for (size_t i = 0; i < chosen.size(); i++) {
            const uint8_t *p = rgb + i * 3;
            uint32_t key = p[0] << 16 | p[1] << 8 | p[2];
            if (!nearest.count(key)) {
                long best_d = -1;
                for (int k = 0; k < 255; k++) {
                    long dr = p[0] - palette_table[k][0], dg = p[1] - palette_table[k][1], db = p[2] - palette_table[k][2];
                    long d = dr * dr + dg * dg + db * db;
                    if (best_d < 0 || d < best_d) best_d = d, nearest[key] = (uint8_t)k;
                }
            }
            by_rgb[i] = nearest[key];
            Lab want = oklab_of_srgb(p[0], p[1], p[2]);
            const uint8_t *a = palette_table[by_rgb[i]], *b = palette_table[chosen[i]];
            texel[0] += oklab_distance(want, oklab_of_srgb(a[0], a[1], a[2]));
            texel[1] += oklab_distance(want, oklab_of_srgb(b[0], b[1], b[2]));
        }
        double seen[2] = {seen_error(rgb, by_rgb, w, h), seen_error(rgb, chosen, w, h)};
        printf("%-45s texel %.4f -> %.4f   seen %.4f -> %.4f\n", image, texel[0] / chosen.size(),
               texel[1] / chosen.size(), seen[0], seen[1]);
        for (int k = 0; k < 2; k++) sums[k][0] += texel[k] / chosen.size(), sums[k][1] += seen[k];
        // Never farther seen than the nearest colours by bytes.
        EXPECT_LE(seen[1], seen[0] * 1.001);
        character_free(c);
        stbi_image_free(rgb);
    }
    size_t count = sizeof images / sizeof *images;
    double texel_ratio = sums[1][0] / sums[0][0], seen_ratio = sums[1][1] / sums[0][1];
    printf("mean over %zu textures: texel %.4f -> %.4f (ratio %.2f), seen over 3 x 3 %.4f -> %.4f (ratio %.2f)\n",
           count, sums[0][0] / count, sums[1][0] / count, texel_ratio, sums[0][1] / count, sums[1][1] / count,
           seen_ratio);
    EXPECT_LT(seen_ratio, 0.9);
}

// ---------------------------------------------------------------------------
// The model's pose kept.

// The test model as built and as changed (text), written into dir as
// plain.gltf and name.gltf and imported beside them at 1 cm a unit; false
// unless both import.
static bool import_beside_plain(const TestModel &tm, const std::string &dir, const std::string &name,
                                const std::string &text, CommandRun *plain, CommandRun *run)
{
    if (!write_text(dir + "plain.gltf", tm.gltf.gltf_text()) || !write_text(dir + name + ".gltf", text)) return false;
    *plain = import_run(dir + "plain.gltf " + dir + "plain.bed --scale 0.01");
    *run = import_run(dir + name + ".gltf " + dir + name + ".bed --scale 0.01");
    EXPECT_EQ(plain->status, 0) << plain->err;
    EXPECT_EQ(run->status, 0) << run->err;
    return plain->status == 0 && run->status == 0;
}

// The root joint mirrored (scale -1 along x) in its stored pose and in the
// inverse bind matrices made from it, as a left side made from a right one
// is: the skinning holds no mirror, so the model is imported, and its poses
// follow the model's own skinning as closely as the unmirrored model's do.
TEST(ImportSkinnedModel, AMirroredBindPoseSkinnedWithoutAMirrorIsImported)
{
    TestModel tm;
    test_model_build(&tm, checker_png());
    std::string text = with(tm, [&](nlohmann::json &d) {
        d["nodes"][TM_BASE]["scale"] = {-1.0, 1.0, 1.0};
        std::vector<float> binds;
        for (int joint : tm.joints) {
            DMat4 world = dmat4_identity();
            std::vector<int> chain;
            for (int n = joint; n >= 0; n = tm.parent[n]) chain.insert(chain.begin(), n);
            for (int n : chain)
                world = dmat4_mul(world, dmat4_trs(tm.translation[n], tm.rotation[n],
                                                   n == TM_BASE ? DVec3{-1, 1, 1} : DVec3{1, 1, 1}));
            DMat4 inverse;
            ASSERT_TRUE(dmat4_inverse_affine(world, &inverse));
            for (double v : inverse.m) binds.push_back((float)v);
        }
        d["skins"][0]["inverseBindMatrices"] = accessor_add(d, binds, 5126, "MAT4", 16);
    });
    std::string dir = folder("mirrored");
    CommandRun plain, run;
    ASSERT_TRUE(import_beside_plain(tm, dir, "mirrored", text, &plain, &run));
    double want = report_figure(plain.out, "posed within "), got = report_figure(run.out, "posed within ");
    EXPECT_LT(got, want * 1.5 + 0.5) << run.out;
    // The same vertices at rest: the skinning moves none of them there.
    EXPECT_TRUE(records_of(dir + "mirrored.bed").vertices == records_of(dir + "plain.bed").vertices);
}

// The armature above the skeleton, animated: its turn reaches the limbs
// (the posed vertices follow the model's skinning), its move cannot, and a
// line names the node.
TEST(ImportSkinnedModel, MotionAboveTheSkeletonKeptAsTurnsAndItsMoveNamed)
{
    TestModel tm;
    test_model_build(&tm, checker_png());
    DQuat rest = tm.rotation[TM_ARMATURE], turned = dquat_mul(rest, gltf_axis_angle(0, 1, 0, 90));
    DVec3 at = tm.translation[TM_ARMATURE];
    struct Case {
        const char *name, *path;
        std::vector<float> values;
        int width;
    } cases[] = {
        {"spin", "rotation", {(float)rest.x, (float)rest.y, (float)rest.z, (float)rest.w, (float)turned.x,
                              (float)turned.y, (float)turned.z, (float)turned.w}, 4},
        {"walk", "translation", {(float)at.x, (float)at.y, (float)at.z, (float)at.x + 1, (float)at.y, (float)at.z}, 3},
    };
    std::string dir = folder("above_skeleton");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = with(tm, [&](nlohmann::json &d) {
            std::vector<float> times = {0, 1};
            int t = accessor_add(d, times, 5126, "SCALAR", 1), v = accessor_add(d, c.values, 5126, c.width == 4 ? "VEC4" : "VEC3", c.width);
            d["animations"] = {{{"name", c.name},
                                {"samplers", {{{"input", t}, {"output", v}}}},
                                {"channels", {{{"sampler", 0}, {"target", {{"node", TM_ARMATURE}, {"path", c.path}}}}}}}};
        });
        ASSERT_TRUE(write_text(dir + c.name + ".gltf", text));
        CommandRun run = import_run(dir + c.name + ".gltf " + dir + c.name + ".bed --scale 0.01");
        ASSERT_EQ(run.status, 0) << run.err;
        bool moves = std::string(c.name) == "walk";
        EXPECT_EQ(run.out.find("node armature moves (translation up to 1 in walk): limbs only turn, so the motion keeps "
                               "its turns and loses the move") != std::string::npos,
                  moves) << run.out;
        // A turn of the whole figure within what the angle bytes hold; the
        // move of 1 m (100 units, 83 by the last pose sampled) lost.
        double posed = report_figure(run.out, "posed within ");
        if (moves) EXPECT_GT(posed, 80) << run.out;
        else EXPECT_LT(posed, 5) << run.out;
    }
}

// ---------------------------------------------------------------------------
// A round trip that keeps the skeleton.

// A character whose limbs 2 (between two limbs with vertices), 4 (an end
// limb) and 5 (on the root) carry no vertex, with names, one of them
// empty, and a motion that turns every limb.
static std::string bare_limbs_character(const std::string &dir)
{
    std::vector<Limb> limbs = {make_limb(-1, 0),      make_limb(0, 10), make_limb(1, 6, 1, 0, 0),
                               make_limb(2, 8, 0, 1), make_limb(1, 5),  make_limb(0, 7, 0, 0, 2)};
    limb_skel_angle(&limbs[2], 0, 0, 64);
    limb_skel_angle(&limbs[4], 100, 0, 40);
    const char *names[] = {"hips", "spine", "neck", "head", "", "tail"};
    for (size_t i = 0; i < limbs.size(); i++) snprintf((char *)limbs[i].Unused, sizeof limbs[i].Unused, "%s", names[i]);
    ShapeRecords real;
    real.name = "bare";
    real.vertices = {{2, 2, 0}, {-2, 2, 0}, {-2, 8, 1}, {0, 20, 2}, {-4, 21, 2}, {-4, 19, -2}, {0, 0, -3}, {1, -1, -3}, {-1, 1, 3}};
    std::vector<int16_t> skin = {1, 1, 1, 3, 3, 3, 0, 0, 0};
    real.tris = {tris_face(0, 1, 2), tris_face(3, 4, 5), tris_face(6, 7, 8)};
    MotionRecord walk = motion_record("walk", 6, 3);
    for (int l = 0; l < 6; l++)
        for (int p = 0; p < 3; p++)
            for (int k = 0; k < 3; k++) // turns within 40 degrees: one set of angle bytes each
                motion_angle(walk, k, l, p) = (uint8_t)(l ? (5 * l + 7 * p + 11 * k) % 29 : 0);
    EXPECT_TRUE(write_bytes(dir + "bare_real.iff", real_file(real)));
    EXPECT_TRUE(write_bytes(dir + "bare_skel.iff", skel_file(limbs)));
    EXPECT_TRUE(write_bytes(dir + "bare_skin.iff", skin_file(skin)));
    EXPECT_TRUE(write_bytes(dir + "bare_motn.iff", motn_file({walk})));
    EXPECT_TRUE(write_text(dir + "bare.bed", bed_text("bare_real.iff", "bare_skin.iff", "bare_skel.iff", "bare_motn.iff")));
    return dir + "bare.bed";
}

// Every limb comes back, those that no vertex follows too, with its motion,
// as .glb and as .gltf.
TEST(ImportRoundTrip, LimbsThatNoVertexFollowsComeBack)
{
    std::string dir = folder("bare_limbs");
    std::string bed = bare_limbs_character(dir);
    for (const char *form : {"glb", "gltf"}) {
        SCOPED_TRACE(form);
        expect_round_trip(bed, dir + form + "/", dir + "bare." + form, " --scale 0.01");
    }
}

// A node between two joints that no skin names (a converter's helper),
// turned by an animation: it becomes a limb of its own, named after it, and
// the poses follow the model's skinning as closely as without it.
TEST(ImportSkinnedModel, AnAnimatedNodeBetweenJointsIsALimb)
{
    TestModel tm;
    test_model_build(&tm, checker_png());
    std::string dir = folder("between");
    std::string text = with(tm, [&](nlohmann::json &d) {
        // The helper at the top joint's place, the top joint at its origin.
        int helper = (int)d["nodes"].size();
        d["nodes"].push_back({{"name", "helper"}, {"translation", d["nodes"][TM_TOP]["translation"]}, {"children", {TM_TOP}}});
        d["nodes"][TM_TOP].erase("translation");
        d["nodes"][TM_MIDDLE]["children"] = {helper};
        DQuat turn = gltf_axis_angle(1, 0, 0, 30);
        std::vector<float> times = {0, 1}, turns = {0, 0, 0, 1, (float)turn.x, (float)turn.y, (float)turn.z, (float)turn.w};
        d["animations"][0]["samplers"].push_back({{"input", accessor_add(d, times, 5126, "SCALAR", 1)},
                                                   {"output", accessor_add(d, turns, 5126, "VEC4", 4)}});
        d["animations"][0]["channels"].push_back(
            {{"sampler", d["animations"][0]["samplers"].size() - 1}, {"target", {{"node", helper}, {"path", "rotation"}}}});
    });
    CommandRun plain, run;
    ASSERT_TRUE(import_beside_plain(tm, dir, "helper", text, &plain, &run));
    Records want = records_of(dir + "plain.bed"), back = records_of(dir + "helper.bed");
    ASSERT_EQ(back.limbs.size(), want.limbs.size() + 1);
    bool named = false;
    for (const Limb &l : back.limbs) named = named || strcmp((const char *)l.Unused, "helper") == 0;
    EXPECT_TRUE(named);
    EXPECT_LT(report_figure(run.out, "posed within "), report_figure(plain.out, "posed within ") * 1.5 + 0.5) << run.out;
}

// Joint names longer than the skeleton file holds are cut to its width and
// made unique.
TEST(ImportSkinnedModel, LimbNamesCutToTheFilesWidthAndMadeUnique)
{
    TestModel tm;
    test_model_build(&tm, checker_png());
    std::string dir = folder("limb_names");
    std::string text = with(tm, [&](nlohmann::json &d) {
        d["nodes"][TM_BASE]["name"] = "spine_segment_1";
        d["nodes"][TM_MIDDLE]["name"] = "spine_segment_2";
        d["nodes"][TM_TOP]["name"] = "spine_se";
    });
    ASSERT_TRUE(write_text(dir + "m.gltf", text));
    CommandRun run = import_run(dir + "m.gltf " + dir + "m.bed --scale 0.01");
    ASSERT_EQ(run.status, 0) << run.err;
    std::multiset<std::string> names;
    for (const Limb &l : records_of(dir + "m.bed").limbs) names.insert((const char *)l.Unused);
    EXPECT_EQ(names, (std::multiset<std::string>{"root", "spine_se", "spine_s2", "spine_s3"}));
}

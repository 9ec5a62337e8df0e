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
#include <vector>

#include <stb_image_write.h>

#include "lib/character.h"
#include "lib/palette.h"
#include "tests/export/fixture_character.h"
#include "tests/fixture.h"
#include "tests/import/gltf_model.h"
#include "tools/import/gltf_import.h"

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
    Character *c = character_load(bed.c_str(), 5);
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
                              const std::string &options)
{
    CommandRun exported = command_run(std::string(TALVO_EXPORT) + " " + bed + " " + model + options);
    ASSERT_EQ(exported.status, 0) << exported.err;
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
    EXPECT_EQ(back.vertex_count, want.vertex_count);
    // Faces, with their texels and textures: lines, triangles, quads.
    for (int kind = 0; kind < 3; kind++) EXPECT_TRUE(back.faces[kind] == want.faces[kind]) << kind + 2 << " corners";
    EXPECT_EQ(back.face_counts, want.face_counts);
    // Textures, byte for byte. Their numbering is the order in which the
    // faces first use them, which is all an export keeps of it.
    EXPECT_EQ(back.textures, want.textures);
    // Limbs: parents, rest angles, stored pose, offsets and the lengths
    // of limbs with children; a last limb's length is not in the glTF
    // (it reaches its farthest vertex instead).
    ASSERT_EQ(back.limbs.size(), want.limbs.size());
    for (size_t i = 0; i < want.limbs.size(); i++) {
        SCOPED_TRACE(i);
        const Limb &a = want.limbs[i], &b = back.limbs[i];
        EXPECT_EQ((int)b.Parent, (int)a.Parent);
        EXPECT_EQ(memcmp(&b.SkelAngle, &a.SkelAngle, sizeof a.SkelAngle), 0);
        EXPECT_EQ(memcmp(&b.PoseAngle, &a.PoseAngle, sizeof a.PoseAngle), 0);
        EXPECT_EQ(memcmp(&b.Offset, &a.Offset, sizeof a.Offset), 0);
        if (want.has_children[i]) EXPECT_EQ((int)b.Length, (int)a.Length);
        else EXPECT_GE((int)b.Length, (int)a.Length);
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

static double report_figure(const std::string &out, const char *before)
{
    size_t at = out.find(before);
    return at == std::string::npos ? -1 : atof(out.c_str() + at + strlen(before));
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

    Character *c = character_load((dir + "column.bed").c_str(), 5);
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
            motn_apply(m, c->sktr, p);
            skel_deform_from_angles(c->sktr, c->retr, c->sntr);
            std::vector<std::vector<double>> want = reference_pose(tm, a, p * 5.0 / 30.0);
            for (size_t v = 0; v < want.size(); v++) {
                std::vector<double> w = model_point(want[v]);
                const Vec3 &got = c->retr->VertexList[of_gltf[v]];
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
    test_model_parts(tm, &parts, IMPORT_RIBBON_WIDTH * 0.01);
    std::string dir = folder("parts");
    ASSERT_TRUE(write_text(dir + "whole.gltf", tm.gltf.gltf_text()));
    ASSERT_TRUE(write_text(dir + "parts.gltf", parts.gltf.gltf_text()));
    CommandRun whole = import_run(dir + "whole.gltf " + dir + "whole.bed --scale 0.01");
    CommandRun run = import_run(dir + "parts.gltf " + dir + "parts.bed --scale 0.01");
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("from 2 skinned mesh node(s) of 2 skin(s) on one skeleton and 1 mesh node(s) following a "
                           "joint"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 mesh node(s) neither skinned nor under a joint were not imported"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("faces: 1 pairs of crossed ribbons became the lines they stand for"), std::string::npos)
        << run.out;

    // The skinned parts give the whole model's records; the badge adds its
    // three vertices on the top limb, a triangle and a line, the strap its
    // two ends and a line.
    Records a = records_of(dir + "whole.bed"), b = records_of(dir + "parts.bed");
    EXPECT_EQ(b.limbs.size(), a.limbs.size());
    for (size_t i = 0; i < a.limbs.size() && i < b.limbs.size(); i++)
        EXPECT_EQ(memcmp(&a.limbs[i], &b.limbs[i], sizeof(Limb)), 0) << i;
    EXPECT_TRUE(b.motions == a.motions);
    EXPECT_EQ(b.vertex_count, a.vertex_count + 5);
    EXPECT_EQ(b.face_counts, (std::vector<int>{a.face_counts[0] + 2, a.face_counts[1] + 1, a.face_counts[2]}));
    EXPECT_TRUE(std::includes(b.faces[1].begin(), b.faces[1].end(), a.faces[1].begin(), a.faces[1].end()));
    EXPECT_TRUE(b.faces[2] == a.faces[2]);

    // The lines' ends: on their limbs where the glTF puts them, and posed
    // as their joints move at every pose of both motions, within the
    // reported error.
    Character *c = character_load((dir + "parts.bed").c_str(), 5);
    const Real *real = c->retr->real;
    ASSERT_EQ(real->LineFaceCount, 2);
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
                    motn_apply((Motn *)motions[a], c->sktr, p);
                    skel_deform_from_angles(c->sktr, c->retr, c->sntr);
                    std::vector<DMat4> world;
                    reference_pose(tm, a, p * 5.0 / 30.0, &world);
                    want = model_point(dmat4_mul(world[e.node], e.local), e.point);
                    const Vec3 &got = c->retr->VertexList[v];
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
        Character *ch = character_load((dir + "m.bed").c_str(), 5);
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
// Broken models: one message, exit status 2, nothing left in the folder.

static std::string with(const TestModel &base, const std::function<void(nlohmann::json &)> &change)
{
    TestModel tm = base;
    nlohmann::json doc = nlohmann::json::parse(tm.gltf.gltf_text());
    change(doc);
    return doc.dump();
}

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
    struct Case {
        std::string name, text, message;
    } cases[] = {
        {"malformed", "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [", "the model cannot be read"},
        {"nested", std::string(100, '[') + std::string(100, ']'), "the JSON nests more than 64 levels deep"},
        {"missing_buffer", tm.gltf.gltf_text_with_file("absent.bin"), "the model cannot be read"},
        {"accessor_past_view", with(tm, [](nlohmann::json &d) { d["accessors"][0]["count"] = 100000; }),
         "elements reach past the end of buffer view"},
        {"accessor_absent", with(tm, [](nlohmann::json &d) { d["meshes"][0]["primitives"][0]["indices"] = 99; }),
         "accessor"},
        {"joint_out_of_range", with(tm, [](nlohmann::json &d) { d["skins"][0]["joints"] = {2, 1}; }),
         "names the joint 2, which the skin does not have"},
        {"no_skin", with(tm, [](nlohmann::json &d) { d["nodes"][TM_MESH].erase("skin"); }),
         "the model has no skin"},
        {"cycle", with(tm, [](nlohmann::json &d) { d["nodes"][TM_TOP]["children"] = {TM_ARMATURE}; }),
         "the node hierarchy is cyclic"},
        {"two_parents", with(tm, [](nlohmann::json &d) { d["nodes"][TM_MESH]["children"] = {TM_TOP}; }),
         "is a child of more than one node"},
        {"too_many_vertices", big.gltf.gltf_text(), "the files hold at most 32768 vertices"},
        {"rigid_under_flat_joint",
         with(parts, [](nlohmann::json &d) { d["nodes"][TM_TOP]["scale"] = {1.0, 0.0, 1.0}; }),
         "follows the joint node 3, whose stored pose is singular"},
        {"required_extension", with(tm, [](nlohmann::json &d) { d["extensionsRequired"] = {"KHR_draco_mesh_compression"}; d["extensionsUsed"] = {"KHR_draco_mesh_compression"}; }),
         "requires the extension KHR_draco_mesh_compression"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = folder("bad_" + c.name);
        ASSERT_TRUE(write_text(dir + "model.gltf", c.text));
        ASSERT_EQ(system(("mkdir -p " + dir + "out").c_str()), 0);
        CommandRun run = import_run(dir + "model.gltf " + dir + "out/name.bed");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The fatal report: the failed check's line, then the system's text.
        EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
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
    CommandRun missing = import_run(dir + "model.gltf " + dir + "absent/name.bed");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
}

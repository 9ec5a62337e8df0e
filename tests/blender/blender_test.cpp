// The Blender add-on in Blender itself, headless: installed as users install
// it, it registers File > Import and File > Export > Character (.bed); the
// demo it imports poses every vertex where the viewer does at every key of
// every motion; a rig made in Blender comes out as the four files, which the
// viewer poses as Blender does within what talvo_import reports; the
// commands' failures are Blender error reports. tests/blender/blender_check.py
// is what runs inside Blender and writes what it sees as JSON.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "lib/character.h"
#include "tests/fixture.h"
#include "tests/viewer_pose.h"
#include "tools/export/gltf.h"

using nlohmann::json;

namespace {

// Blender is run with Debian's Python alone on PATH (a Python of another
// install ahead of it on PATH would be the one Blender's scripts find), and
// the talvo commands of this build ahead of it, as an installed talvo is.
const char *const SYSTEM_PATH = "/usr/bin:/bin";

bool blender_installed()
{
    return command_run(std::string("PATH=") + SYSTEM_PATH + " command -v blender").status == 0;
}

#define SKIP_WITHOUT_BLENDER()                                                              \
    if (!blender_installed()) GTEST_SKIP() << "blender is not installed (tests/run.sh installs it)"

std::string shell_quoted(const std::string &text)
{
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string folder_made(const std::string &name)
{
    std::string dir = fixture_dir() + name + "/";
    mkdir(dir.c_str(), 0700);
    return dir;
}

struct BlenderRun {
    CommandRun run;
    json seen; // what blender_check.py wrote
};

// Runs blender_check.py in a fresh Blender with its own preferences and
// user scripts folder, the add-on taken from addon (its zip or a scripts
// folder).
BlenderRun blender_check(const std::string &addon, const std::string &mode, const std::vector<std::string> &arguments)
{
    std::string out = fixture_dir() + mode + ".json";
    std::string command = "env -u PYTHONPATH -u PYTHONHOME BLENDER_USER_SCRIPTS=" + folder_made("user_scripts") +
                          " BLENDER_USER_CONFIG=" + folder_made("user_config") + " PATH=" TALVO_EXPORT_DIR ":" TALVO_IMPORT_DIR ":" +
                          SYSTEM_PATH + " blender -b --factory-startup --python-exit-code 1 --python " TALVO_BLENDER_CHECK " -- " +
                          shell_quoted(addon) + " " + mode + " " + shell_quoted(out);
    for (const std::string &a : arguments) command += " " + shell_quoted(a);
    BlenderRun b = {command_run(command + " </dev/null"), json()};
    std::string text = file_text(out);
    if (b.run.status == 0 && !text.empty()) b.seen = json::parse(text);
    return b;
}

std::string motion_name(const Motn *m)
{
    return std::string(m->motn.Name, strnlen(m->motn.Name, sizeof m->motn.Name));
}

// The motion the viewer starts with on the description at that path.
std::string start_motion(const Character *c, const char *path)
{
    const char *name = motn_default_name(path, "root");
    return strcmp(name, "root") == 0 ? motion_name(c->motions->next) : name;
}

// Blender's vertex i of a flat list of positions, in model units (Blender's
// z up is the character's), lifted by lift metres first.
void model_point(const std::vector<double> &positions, size_t i, double scale, double lift, double p[3])
{
    p[0] = positions[3 * i] / scale;
    p[1] = positions[3 * i + 1] / scale;
    p[2] = (positions[3 * i + 2] - lift) / scale;
}

// The pose time the add-on defaults to, as Blender's single-precision
// property holds it.
const char *const POSE_TIME = "0.166666672";

// The rest pose's lowest and highest points in Blender, in metres.
void rest_span(const json &seen, double *low, double *high)
{
    const std::vector<double> rest = seen["rest"].get<std::vector<double>>();
    *low = INFINITY, *high = -INFINITY;
    for (size_t i = 2; i < rest.size(); i += 3) *low = std::min(*low, rest[i]), *high = std::max(*high, rest[i]);
}

// The largest vertex error talvo_import's report in Blender's info area
// gives, in model units; -1 without one.
double reported_vertex_error(const std::string &blender_out)
{
    const std::string said = "Info: vertices: posed within ";
    size_t at = blender_out.find(said);
    return at == std::string::npos ? -1 : strtod(blender_out.c_str() + at + said.size(), nullptr);
}

} // namespace

TEST(Blender, AddonRegistersBothOperatorsAndMenuEntries)
{
    SKIP_WITHOUT_BLENDER();
    // The installed tree is found through the preferences' scripts folder,
    // as the README tells users of a prefix Blender does not search.
    std::string prefix = fixture_dir() + "prefix";
    CommandRun install = command_run(std::string(TALVO_CMAKE) + " --install " TALVO_BUILD_DIR " --prefix " + prefix);
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const std::string &addon : {std::string(TALVO_ADDON_ZIP), prefix + "/share/blender/scripts"}) {
        BlenderRun b = blender_check(addon, "register", {});
        ASSERT_EQ(b.run.status, 0) << addon << "\n" << b.run.out << b.run.err;
        EXPECT_EQ(b.seen["operators"], json({"import_scene.talvo_character", "export_scene.talvo_character"})) << addon;
        for (const char *way : {"import", "export"}) {
            std::string menu = std::string("TOPBAR_MT_file_") + way, id = std::string(way) + "_scene.talvo_character";
            EXPECT_EQ(b.seen["menus"][menu], json::array({json::array({id, "Character (.bed)"})})) << addon;
        }
        EXPECT_EQ(b.seen["preferences"], json({"talvo_export", "talvo_import"}));
    }
}

// The demo through File > Import stands 1.77 m tall on the floor.
TEST(Blender, ImportedDemoStandsOnTheFloor)
{
    SKIP_WITHOUT_BLENDER();
    BlenderRun b = blender_check(TALVO_ADDON_ZIP, "import", {TALVO_DEMO_BED, POSE_TIME});
    ASSERT_EQ(b.run.status, 0) << b.run.out << b.run.err;
    double low, high;
    rest_span(b.seen, &low, &high);
    EXPECT_NEAR(high - low, 1.773, 1e-3);
    EXPECT_NEAR(low, 0, 1e-4 * (high - low)) << "the lowest point of the rest pose";
}

// The demo through File > Import: 17 bones, an action per motion on NLA
// tracks of the motion's length, the viewer's start motion active (the
// scene's frame range its), the textures packed, lines under their bones,
// and at every key of every action every vertex where the viewer puts it
// (within 1e-4 of the figure's height). The workbench picture made on the
// way is the README's.
TEST(Blender, ImportedDemoFollowsTheViewer)
{
    SKIP_WITHOUT_BLENDER();
    BlenderRun b = blender_check(TALVO_ADDON_ZIP, "import", {TALVO_DEMO_BED, POSE_TIME, fixture_dir() + "blender.png"});
    ASSERT_EQ(b.run.status, 0) << b.run.out << b.run.err;
    const json &seen = b.seen;
    Character *c = character_load(TALVO_DEMO_BED);
    const Real *real = c->retr->real;
    const double scale = GLTF_DEFAULT_SCALE, frames_per_pose = GLTF_POSE_SECONDS * 24.0;

    EXPECT_EQ(seen["armature"], "kep");
    EXPECT_EQ(seen["bones"].size(), 17u);
    EXPECT_EQ(seen["active"], start_motion(c, TALVO_DEMO_BED));
    EXPECT_EQ(seen["images"].size(), (size_t)real->TextureCount);
    int under_bones = 0;
    for (const json &mesh : seen["meshes"]) under_bones += mesh["bone_parent"].get<bool>();
    EXPECT_GT(under_bones, 0) << "the lines are meshes under their bones";

    // Where the export puts the figure is the test above's; the vertices
    // are compared wherever it stands.
    const std::vector<double> rest = seen["rest"].get<std::vector<double>>();
    double low, high, model_low = INFINITY;
    rest_span(seen, &low, &high);
    for (int32_t v = 0; v < real->VertexCount; v++) model_low = std::min(model_low, (double)real->VertexList[v].z);
    const double tolerance = 1e-4 * (high - low), lift = low - model_low * scale;

    // Each Blender vertex: the shape vertex at its rest position on its
    // limb; the far edges of the ribbons carrying lines between two limbs
    // are no shape vertex and are left out.
    const std::vector<std::string> bones = seen["vertex_bones"].get<std::vector<std::string>>();
    ASSERT_EQ(rest.size(), 3 * bones.size());
    std::map<std::tuple<int, int, int, int>, int32_t> vertex_of;
    for (int32_t v = 0; v < real->VertexCount; v++) {
        const Vertex &p = real->VertexList[v];
        vertex_of[{p.x, p.y, p.z, c->sntr->skin->SkinList[v]}] = v;
    }
    // A bone is named after its limb (the demo's limbs' names are all set
    // and all different).
    std::map<std::string, int> limb_of;
    for (int32_t l = 0; l < c->sktr->skel->LimbCount; l++) limb_of[(const char *)c->sktr->skel->LimbList[l].Unused] = l;
    ASSERT_EQ(limb_of.size(), 17u);
    std::vector<int32_t> shape_vertex(bones.size(), -1);
    for (size_t i = 0; i < bones.size(); i++) {
        auto named = limb_of.find(bones[i]);
        int limb = named == limb_of.end() ? -1 : named->second;
        double p[3];
        model_point(rest, i, scale, lift, p);
        std::tuple<int, int, int, int> key{(int)lround(p[0]), (int)lround(p[1]), (int)lround(p[2]), limb};
        double off_unit = fabs(p[0] - std::get<0>(key)) + fabs(p[1] - std::get<1>(key)) + fabs(p[2] - std::get<2>(key));
        auto found = vertex_of.find(key);
        if (off_unit < 1e-2 && found != vertex_of.end()) {
            shape_vertex[i] = found->second;
            continue;
        }
        bool ribbon_edge = false;
        for (int32_t v = 0; v < real->VertexCount && !ribbon_edge; v++) {
            const Vertex &s = real->VertexList[v];
            double q[3] = {(double)s.x, (double)s.y, (double)s.z};
            ribbon_edge = c->sntr->skin->SkinList[v] == limb && fabs(distance(p, q) - GLTF_RIBBON_WIDTH) < 1e-2;
        }
        EXPECT_TRUE(ribbon_edge) << "Blender's vertex " << i << " on " << bones[i] << " is no shape vertex";
    }

    ASSERT_EQ(seen["actions"].size(), 5u);
    for (const json &action : seen["actions"]) {
        const std::string name = action["name"];
        const Motn *m = motn_lookup(c->motions, name.c_str());
        ASSERT_NE(m, nullptr) << "an action per motion, not " << name;
        const int poses = m->motn.PoseCount;
        EXPECT_NEAR(action["frame_range"][1].get<double>() - action["frame_range"][0].get<double>(),
                    poses * frames_per_pose, 1e-3)
            << name;
        if (name == seen["active"]) {
            EXPECT_EQ(seen["frame_range"], json({0, lround(poses * frames_per_pose)})) << "the scene plays " << name;
        }
        ASSERT_EQ(action["positions"].size(), (size_t)poses + 1) << name;
        double worst = 0;
        std::string where;
        for (int k = 0; k <= poses; k++) {
            const Vec3 *posed = viewer_at_pose(c, m, k % poses);
            const std::vector<double> seen_posed = action["positions"][k].get<std::vector<double>>();
            for (size_t i = 0; i < bones.size(); i++) {
                if (shape_vertex[i] < 0) continue;
                const Vec3 &q = posed[shape_vertex[i]];
                double expected[3] = {q.x * scale, q.y * scale, q.z * scale + lift};
                double d = distance(&seen_posed[3 * i], expected);
                if (d > worst) worst = d, where = "key " + std::to_string(k) + " vertex " + std::to_string(shape_vertex[i]);
            }
        }
        EXPECT_LE(worst, tolerance) << name << ": " << where;
    }
    EXPECT_EQ(file_text(fixture_dir() + "blender.png").substr(1, 3), "PNG") << "the workbench picture";
    character_free(c);
}

// A rig of three bones on a textured column, skinned by automatic weights,
// with two actions (one on a track, one active), through File > Export:
// talvo_import's report in the info area, the rig left as it was, the four
// files, and at every pose the viewer's vertices within the reported error
// of Blender's.
TEST(Blender, ExportedRigFollowsBlender)
{
    SKIP_WITHOUT_BLENDER();
    std::string folder = folder_made("rig");
    // 3 frames a pose at Blender's 24 frames a second; half millimetres.
    const double scale = 0.0005;
    BlenderRun b = blender_check(TALVO_ADDON_ZIP, "export", {folder, "0.125", "0.0005"});
    ASSERT_EQ(b.run.status, 0) << b.run.out << b.run.err;
    EXPECT_NE(b.run.out.find("Info: wrote " + folder + "rig.bed: "), std::string::npos) << b.run.out;
    const double reported = reported_vertex_error(b.run.out);
    ASSERT_GE(reported, 0) << b.run.out;
    EXPECT_EQ(b.seen["left"], json::parse(R"({"active": "twist", "tracks": ["bend"]})")) << "the export leaves the rig as it was";
    for (const char *file : {"rig_real.iff", "rig_skin.iff", "rig_skel.iff", "rig_motn.iff"})
        ASSERT_NE(file_text(folder + file), "") << file;

    Character *c = character_load((folder + "rig.bed").c_str());
    const Real *real = c->retr->real;
    EXPECT_EQ(real->TextureCount, 1);
    // Each shape vertex: Blender's vertex it was rounded from.
    const std::vector<double> rest = b.seen["rest"].get<std::vector<double>>();
    const std::vector<std::pair<size_t, double>> nearest =
        nearest_points(real, rest.size() / 3, [&](size_t i, double p[3]) { model_point(rest, i, scale, 0, p); });
    std::vector<size_t> blender_vertex(real->VertexCount);
    for (int32_t v = 0; v < real->VertexCount; v++) {
        blender_vertex[v] = nearest[v].first;
        ASSERT_LE(nearest[v].second, 0.87) << "shape vertex " << v << " is Blender's, rounded to model units";
    }

    ASSERT_EQ(b.seen["actions"].size(), 2u);
    for (const json &action : b.seen["actions"]) {
        const std::string name = action["name"];
        const Motn *m = motn_lookup(c->motions, name.c_str());
        ASSERT_NE(m, nullptr) << name;
        const int poses = m->motn.PoseCount;
        ASSERT_EQ(action["positions"].size(), (size_t)poses + 1) << name;
        double worst = 0;
        for (int k = 0; k <= poses; k++) {
            const Vec3 *posed = viewer_at_pose(c, m, k % poses);
            const std::vector<double> seen_posed = action["positions"][k].get<std::vector<double>>();
            for (int32_t v = 0; v < real->VertexCount; v++) {
                double p[3], q[3] = {posed[v].x, posed[v].y, posed[v].z};
                model_point(seen_posed, blender_vertex[v], scale, 0, p);
                worst = std::max(worst, distance(p, q));
            }
        }
        EXPECT_LE(worst, reported + 0.05) << name;
    }
    character_free(c);
}

// The demo imported and exported again, untouched, through the add-on: the
// same vertices, lines, textures and motions, and at every pose of every
// motion the vertices within talvo_import's reported error of the viewer's
// on the original. The copy's origin is where Blender's armature has it
// (the demo's on the floor, under the hips), so the two are compared by
// the lowest corners of their rest poses.
TEST(Blender, DemoComesBackThroughBlender)
{
    SKIP_WITHOUT_BLENDER();
    std::string folder = folder_made("round_trip");
    BlenderRun b = blender_check(TALVO_ADDON_ZIP, "round-trip", {TALVO_DEMO_BED, folder});
    ASSERT_EQ(b.run.status, 0) << b.run.out << b.run.err;
    const double reported = reported_vertex_error(b.run.out);
    ASSERT_GE(reported, 0) << b.run.out;
    Character *original = character_load(TALVO_DEMO_BED), *back = character_load((folder + "kep.bed").c_str());
    const Real *a = original->retr->real, *z = back->retr->real;
    EXPECT_EQ(z->VertexCount, a->VertexCount);
    EXPECT_EQ(z->LineFaceCount, a->LineFaceCount);
    EXPECT_EQ(z->TextureCount, a->TextureCount);

    int shift[3] = {0, 0, 0};
    const Real *shapes[2] = {a, z};
    for (int r = 0; r < 2; r++) {
        int low[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
        for (int32_t v = 0; v < shapes[r]->VertexCount; v++) {
            const Vertex &p = shapes[r]->VertexList[v];
            low[0] = std::min(low[0], (int)p.x), low[1] = std::min(low[1], (int)p.y), low[2] = std::min(low[2], (int)p.z);
        }
        for (int i = 0; i < 3; i++) shift[i] += r == 0 ? -low[i] : low[i];
    }
    // The vertices of the copy at each original vertex's rest position (on
    // any limb: the copy's limbs are numbered anew).
    std::map<std::tuple<int, int, int>, std::vector<int32_t>> at;
    for (int32_t v = 0; v < z->VertexCount; v++) at[{z->VertexList[v].x, z->VertexList[v].y, z->VertexList[v].z}].push_back(v);
    std::vector<std::vector<int32_t>> copies(a->VertexCount);
    for (int32_t v = 0; v < a->VertexCount; v++) {
        const Vertex &p = a->VertexList[v];
        auto found = at.find({p.x + shift[0], p.y + shift[1], p.z + shift[2]});
        ASSERT_NE(found, at.end()) << "vertex " << v << " is not at its place in the copy";
        copies[v] = found->second;
    }
    for (const Motn *m = original->motions->next; m; m = m->next) {
        const Motn *copy = motn_lookup(back->motions, motion_name(m).c_str());
        ASSERT_NE(copy, nullptr) << motion_name(m);
        ASSERT_EQ((int)copy->motn.PoseCount, (int)m->motn.PoseCount) << motion_name(m);
        double worst = 0;
        for (int k = 0; k < m->motn.PoseCount; k++) {
            const Vec3 *p = viewer_at_pose(original, m, k), *q = viewer_at_pose(back, copy, k);
            for (int32_t v = 0; v < a->VertexCount; v++) {
                double best = INFINITY, pv[3] = {p[v].x, p[v].y, p[v].z};
                for (int32_t c : copies[v]) {
                    double qv[3] = {q[c].x - shift[0], q[c].y - shift[1], q[c].z - shift[2]};
                    best = std::min(best, distance(pv, qv));
                }
                worst = std::max(worst, best);
            }
        }
        EXPECT_LE(worst, reported + 1.0) << motion_name(m);
    }
    character_free(back);
    character_free(original);
}

// Saved as "my hero.bed", the character's data files are named without the
// space, so that the description reads them back: talvo_render draws it.
TEST(Blender, ExportNamedWithSpacesOpens)
{
    SKIP_WITHOUT_BLENDER();
    std::string folder = folder_made("spaces");
    BlenderRun b = blender_check(TALVO_ADDON_ZIP, "round-trip", {TALVO_DEMO_BED, folder, "my hero.bed"});
    ASSERT_EQ(b.run.status, 0) << b.run.out << b.run.err;
    EXPECT_NE(b.run.out.find("Info: wrote " + folder + "my hero.bed: "), std::string::npos) << b.run.out;
    EXPECT_NE(file_text(folder + "my hero.bed").find("REAL = my_hero_real.iff\n"), std::string::npos);
    CommandRun drawn = command_run("env -u DISPLAY " TALVO_RENDER " '" + folder + "my hero.bed' -o '" + folder +
                                   "my hero.png'");
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(file_text(folder + "my hero.png").substr(1, 3), "PNG");
}

// Each failure is one Blender error report carrying the command's message
// (or the add-on's own), never a traceback.
TEST(Blender, FailuresAreErrorReports)
{
    SKIP_WITHOUT_BLENDER();
    std::string folder = folder_made("errors");
    BlenderRun b = blender_check(TALVO_ADDON_ZIP, "errors", {folder, TALVO_DEMO_BED});
    ASSERT_EQ(b.run.status, 0) << b.run.out << b.run.err;
    // Per case: how the report starts, and a name it mentions.
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"missing description", {"talvo_export: ", "none.bed"}},
        {"unknown motion", {"talvo_export: ", "NO_SUCH"}},
        {"damaged file", {"talvo_export: ", "damaged.iff"}},
        {"command set but missing", {"talvo_export: ", "no_such_command is not an executable file"}},
        {"command not on PATH", {"talvo_export is not on PATH", ""}},
        {"nothing selected", {"select the armature and the meshes it deforms", ""}},
        {"armature without its mesh", {"talvo_import: ", "mesh"}},
        {"folder is a file", {"talvo_import: ", "blocker"}},
    };
    ASSERT_EQ(b.seen.size(), expected.size());
    for (const auto &[name, report] : expected) {
        ASSERT_TRUE(b.seen[name].is_string()) << name << ": the operator finished";
        std::string seen = b.seen[name];
        EXPECT_EQ(seen.rfind("Error: " + report.first, 0), 0u) << name << ": " << seen;
        EXPECT_NE(seen.find(report.second), std::string::npos) << name << ": " << seen;
    }
    EXPECT_EQ((b.run.out + b.run.err).find("Traceback"), std::string::npos) << b.run.out << b.run.err;
}

// The add-on's Scale is the commands' one range: each row a Scale given to
// both operators, the value they give the commands (Blender holds a value
// past an edge at it, in single precision on the range's side), and the demo
// imported and exported again at it.
TEST(Blender, ScaleIsHeldToTheCommandsRange)
{
    SKIP_WITHOUT_BLENDER();
    const struct {
        const char *given, *passed;
    } rows[] = {
        {"1e-12", "1.00000008e-09"}, // 1e-9 in single precision is below 1e-9
        {"1e-9", "1.00000008e-09"},
        {"1e9", "1e+09"},
        {"2e9", "1e+09"},
    };
    std::vector<std::string> arguments = {TALVO_DEMO_BED, folder_made("scale")};
    for (const auto &row : rows) arguments.push_back(row.given);
    BlenderRun b = blender_check(TALVO_ADDON_ZIP, "scale", arguments);
    ASSERT_EQ(b.run.status, 0) << b.run.out << b.run.err;
    ASSERT_EQ(b.seen.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE(rows[i].given);
        const json &seen = b.seen[i];
        EXPECT_TRUE(seen["import"].is_null()) << seen["import"];
        EXPECT_TRUE(seen["export"].is_null()) << seen["export"];
        EXPECT_EQ(seen["import scale"], rows[i].passed);
        EXPECT_EQ(seen["export scale"], rows[i].passed);
    }
}

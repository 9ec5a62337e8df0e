// Models made in Blender headless and written by Blender's own glTF
// exporter (tests/import/blender_models.py), imported: at every pose of
// every motion the viewer puts each vertex within the reported error of
// where three.js's own skinning of the model puts it
// (tests/import/pose_times.mjs), the reported error is the one three.js
// shows, and the report names what it approximated.
#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/character.h"
#include "tests/character_files.h"
#include "tests/consumer.h"
#include "tests/fixture.h"
#include "tests/viewer_pose.h"

using nlohmann::json;

namespace {

// Debian's Python alone on PATH: a Python of another install ahead of it
// would be the one Blender's scripts find.
const char *const BLENDER = "env -u PYTHONPATH -u PYTHONHOME PATH=/usr/bin:/bin blender -b --factory-startup "
                            "--python-exit-code 1 --python " TALVO_BLENDER_MODELS " -- ";

// The importer's default: glTF metres, model millimetres, 6 poses a second.
const double SCALE = 0.001, POSE_SECONDS = 1.0 / 6.0;

// The models, made once for every test of this file.
const std::string &models_dir()
{
    static std::string dir;
    if (dir.empty()) {
        dir = fixture_dir() + "blender_models/";
        CommandRun made = command_run("rm -rf " + dir + " && mkdir -p " + dir + " && " + BLENDER + dir + " </dev/null");
        EXPECT_EQ(made.status, 0) << made.out << made.err;
    }
    return dir;
}

// three.js's vertex i in model units, z up.
void model_point(const std::vector<double> &p, size_t i, double out[3])
{
    out[0] = p[3 * i] / SCALE;
    out[1] = -p[3 * i + 2] / SCALE;
    out[2] = p[3 * i + 1] / SCALE;
}

} // namespace

TEST(ImportBlenderModels, PosesFollowThreeJsWithinTheReportedErrorAndTheReportNamesCauses)
{
    NEED_CONSUMER(consumer_program("blender"));
    NEED_CONSUMER(consumer_path(TALVO_NODE_MODULES "/three", "three (npm)"));
    struct Case {
        const char *model;
        int limbs;
        std::vector<std::string> motions;
        std::vector<std::string> lines;
        double worst_share; // the posed error allowed, a share of the figure's size
    } cases[] = {
        {"rig", 4, {"bend", "twist"},
         {"from 1 skinned mesh node(s) of 1 skin(s) on one skeleton", "each follows its heaviest"}, 0.07},
        {"robot", 3, {"look"}, {"from 2 mesh node(s) without skins, each following its node as a limb"}, 0.01},
        {"static", 1, {"REST"},
         {"from 1 mesh node(s) of a static model, held by one limb",
          "the model has no animation: one motion REST holds its pose"},
         0.01},
        {"centimetres", 4, {"bend", "twist"}, {"node Armature has the scale 0.01: baked into the mesh"}, 0.07},
        // Bent under a scale of 1.5 along its height, the column's bones
        // shorten and lengthen, which limbs cannot: what is left is that.
        {"stretched", 4, {"bend", "twist"},
         {"node Armature has the non-uniform scale 1, 1.5, 1: baked into the mesh; the limbs below it only turn"},
         0.3},
    };
    const std::string &dir = models_dir();
    for (const Case &t : cases) {
        SCOPED_TRACE(t.model);
        const std::string glb = dir + t.model + ".glb", bed = dir + t.model + "/" + t.model + ".bed";
        CommandRun run = command_run(std::string(TALVO_IMPORT) + " " + glb + " " + bed);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string &line : t.lines) EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
        const double reported = report_figure(run.out, "posed within ");
        const double size = report_figure(run.out, "of the figure's size ");
        ASSERT_GT(size, 0) << run.out;
        EXPECT_LE(reported, t.worst_share * size) << run.out;

        CommandRun three = command_run("node " TALVO_POSE_TIMES_JS " " TALVO_NODE_MODULES " " + glb + " " +
                                       std::to_string(POSE_SECONDS));
        ASSERT_EQ(three.status, 0) << three.err;
        const json seen = json::parse(three.out);
        const std::vector<double> rest = seen["rest"].get<std::vector<double>>();

        Character *c = character_load(bed.c_str());
        const Real *real = c->retr->real;
        EXPECT_EQ((int)c->sktr->skel->LimbCount, t.limbs);
        // Each shape vertex: the three.js vertex it was rounded from.
        const std::vector<std::pair<size_t, double>> nearest =
            nearest_points(real, rest.size() / 3, [&](size_t i, double p[3]) { model_point(rest, i, p); });
        std::vector<size_t> of_shape(real->VertexCount);
        for (int32_t v = 0; v < real->VertexCount; v++) {
            of_shape[v] = nearest[v].first;
            ASSERT_LE(nearest[v].second, 0.87) << "shape vertex " << v << " is three.js's, rounded to model units";
        }

        EXPECT_EQ(motion_names(c->motions), t.motions);
        double worst = 0;
        for (const json &animation : seen["animations"]) {
            const std::string name = animation["name"];
            const Motn *m = motn_lookup(c->motions, name.c_str());
            ASSERT_NE(m, nullptr) << name;
            ASSERT_EQ(animation["poses"].size(), (size_t)m->motn.PoseCount) << name;
            for (int k = 0; k < m->motn.PoseCount; k++) {
                const Vec3 *posed = viewer_at_pose(c, m, k);
                const std::vector<double> want = animation["poses"][k].get<std::vector<double>>();
                for (int32_t v = 0; v < real->VertexCount; v++) {
                    double p[3], q[3] = {posed[v].x, posed[v].y, posed[v].z};
                    model_point(want, of_shape[v], p);
                    worst = std::max(worst, distance(p, q));
                }
            }
        }
        if (seen["animations"].empty()) {
            const Vec3 *posed = viewer_at_pose(c, motn_lookup(c->motions, "REST"), 0);
            for (int32_t v = 0; v < real->VertexCount; v++) {
                double p[3], q[3] = {posed[v].x, posed[v].y, posed[v].z};
                model_point(rest, of_shape[v], p);
                worst = std::max(worst, distance(p, q));
            }
        }
        // Within the reported error (the model units' rounding aside), and
        // that error is the one three.js shows, to 1 % of the figure's size.
        EXPECT_LE(worst, reported + 0.9) << run.out;
        EXPECT_NEAR(worst, reported, 0.01 * size) << run.out;
        character_free(c);
    }
}

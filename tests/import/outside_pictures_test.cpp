// Models made elsewhere, drawn by talvo_render as their makers drew them:
// each imported as it comes and imported again with a face record that keeps
// every triangle a triangle, the two pictures held pixel against pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/consumer.h"
#include "tests/fixture.h"
#include "tests/import/gltf_model.h"
#include "tests/import/picture.h"
#include "write/iffwrite.h"

namespace {

std::string fresh_dir(const std::string &name)
{
    std::string dir = fixture_dir() + name + "/";
    EXPECT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
    return dir;
}

// The document with every triangle primitive given the record of its
// triangles as the shape's triangles (numbered on across primitives), so
// that the importer keeps each of them a triangle: the model's own
// triangles drawn directly.
nlohmann::json as_triangles(nlohmann::json doc)
{
    int next = 0;
    for (auto &mesh : doc["meshes"])
        for (auto &prim : mesh["primitives"]) {
            if (prim.value("mode", 4) != 4) continue;
            int elements = prim.contains("indices") ? (int)doc["accessors"][prim["indices"].get<int>()]["count"]
                                                    : (int)doc["accessors"][prim["attributes"]["POSITION"].get<int>()]["count"];
            int count = elements / 3;
            if (!count) continue;
            prim["extras"]["talvo_faces"] = "t" + std::to_string(next) + (count > 1 ? "-" + std::to_string(next + count - 1) : "");
            next += count;
        }
    return doc;
}

// Imports the two forms of the model (dir/as_is.gltf, dir/triangles.gltf)
// and draws each with talvo_render's args; how the pictures differ. The
// report of the import as it comes in *report.
PictureDifference draw_both(const std::string &dir, const std::string &import_args, const std::string &render_args,
                            std::string *report)
{
    RgbImage pictures[2];
    const char *names[2] = {"as_is", "triangles"};
    for (int i = 0; i < 2; i++) {
        std::string bed = dir + names[i] + "/kep.bed";
        CommandRun imported =
            command_run(std::string(TALVO_IMPORT) + " " + dir + names[i] + ".gltf " + bed + " " + import_args);
        EXPECT_EQ(imported.status, 0) << imported.err;
        if (i == 0) *report = imported.out;
        CommandRun drawn = command_run("env -u DISPLAY " TALVO_RENDER " " + bed + " -o " + bed + ".png " + render_args);
        EXPECT_EQ(drawn.status, 0) << drawn.err;
        EXPECT_TRUE(picture_load(bed + ".png", &pictures[i])) << bed << ".png";
    }
    EXPECT_EQ(pictures[0].width, pictures[1].width);
    EXPECT_EQ(pictures[0].height, pictures[1].height);
    return picture_compare(pictures[1], pictures[0]);
}

// The model in both forms, drawn at size x size from each view: the same
// pixels; the pixels lit over all the views.
size_t expect_views_alike(const std::string &dir, const nlohmann::json &doc, const std::string &import_args, int size,
                          const std::vector<const char *> &views)
{
    EXPECT_TRUE(write_text(dir + "as_is.gltf", doc.dump(1)));
    EXPECT_TRUE(write_text(dir + "triangles.gltf", as_triangles(doc).dump(1)));
    size_t lit = 0;
    for (const char *view : views) {
        SCOPED_TRACE(view);
        std::string report, args = "--size " + std::to_string(size) + "x" + std::to_string(size) + " " + view;
        PictureDifference d = draw_both(dir, import_args, args, &report);
        EXPECT_EQ(d.differing, 0u) << d.differing << " of " << d.lit << " lit pixels differ, the first at "
                                   << d.first % size << "," << d.first / size << "\n" << report;
        lit += d.lit;
    }
    return lit;
}

} // namespace

// Two triangles folded along the diagonal they share, seen edge-on to the
// other diagonal: split there, they would be two lines seen end-on, and
// nothing would be drawn where the model shows a triangle.
TEST(ImportOutsidePictures, AFoldedPairIsDrawnAlongItsOwnDiagonal)
{
    std::string dir = fresh_dir("outside_fold");
    GltfModel m;
    // a and c on the ridge, b and d folded back from it (glTF y up).
    std::vector<float> positions = {0, 1, 0, 1, 0, -1, 0, -1, 0, -1, 0, -1};
    std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3};
    int pos = m.accessor(positions, 5126, "VEC3", 3);
    int idx = m.accessor(indices, 5123, "SCALAR", 1);
    nlohmann::json white = {{"pbrMetallicRoughness", {{"baseColorFactor", {1, 1, 1, 1}}}}};
    m.doc["materials"] = nlohmann::json::array({white});
    nlohmann::json prim = {{"attributes", {{"POSITION", pos}}}, {"indices", idx}, {"material", 0}};
    m.doc["meshes"] = nlohmann::json::array({{{"primitives", nlohmann::json::array({prim})}}});
    m.doc["nodes"] = nlohmann::json::array({{{"mesh", 0}}});
    m.doc["scenes"] = nlohmann::json::array({{{"nodes", {0}}}});
    m.doc["scene"] = 0;
    // From the front, along the ridge (where the pair is two lines seen
    // end-on), and from the side (where the other split would be).
    size_t lit = expect_views_alike(dir, nlohmann::json::parse(m.gltf_text()), "--scale 0.01", 160,
                                    {"", "--turn x=90", "--turn y=90"});
    EXPECT_GT(lit, 100u) << "the pictures show the pair";
}

// The bone mesh assimp makes of a motion capture file (a pyramid a bone,
// every side pair folded), skinned and walking: its long bones stay.
TEST(ImportOutsidePictures, ABoneMeshFromAMotionCaptureFileKeepsItsBones)
{
    const std::string bvh = "/usr/share/assimp/models/BVH/01_01.bvh";
    NEED_CONSUMER(consumer_program("assimp"));
    NEED_CONSUMER(consumer_path(bvh, "assimp-testmodels"));
    std::string dir = fresh_dir("outside_bvh");
    CommandRun converted = command_run("assimp export " + bvh + " " + dir + "walk.gltf -f gltf2");
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    nlohmann::json doc = nlohmann::json::parse(file_text(dir + "walk.gltf"));
    size_t lit = expect_views_alike(dir, doc, "", 240, {"--pose 0", "--pose 40 --turn y=90"});
    EXPECT_GT(lit, 1000u) << "the pictures show the figure";
}

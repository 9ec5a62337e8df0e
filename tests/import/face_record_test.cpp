// The exporter's face record (each primitive's "extras": {"talvo_faces"}):
// with it, the demo and the stress character come back face for face, in
// their order and with their first corners; a record that does not fit the
// model is not used, and the import goes on as without one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/character.h"
#include "tests/fixture.h"

namespace {

// A face as it is drawn, in the shape's order: its kind (2 to 4 corners),
// its texture's name, and per corner its position, limb and texel.
typedef std::tuple<int, std::string, std::vector<std::tuple<int32_t, int32_t, int32_t, int, int, int>>> DrawnFace;

// Loads a character and lists its triangles, then its quads, as plain values. Nothing in the list
// points into the character, so lists from two models can be compared after both are freed.
std::vector<DrawnFace> faces_in_order(const std::string &bed)
{
    Character *c = character_load(bed.c_str());
    const Real *real = c->retr->real;
    std::vector<DrawnFace> faces;
    for (int kind = 3; kind <= 4; kind++) {
        int count = kind == 3 ? real->TrisFaceCount : real->QuadFaceCount;
        for (int f = 0; f < count; f++) {
            const int16_t *index = kind == 3 ? real->TrisFaceList[f].Index : real->QuadFaceList[f].Index;
            // The map entries of the triangles come first and those of the quads follow: with 36
            // triangles, quad 5 has entry 41.
            const MapEntry *entry = &c->retr->MapList[(kind == 4 ? real->TrisFaceCount : 0) + f];
            // A negative texture means an untextured face. It gets an empty name and zero texels,
            // so whatever its map entry holds besides does not count as a difference.
            int texture = real_face_texture(entry, real->TextureCount);
            const TexCoord *uv = texture < 0 ? nullptr : real_face_corners(entry);
            DrawnFace face{kind, texture < 0 ? "" : real->TextureList[texture].name, {}};
            for (int k = 0; k < kind; k++) {
                const Vertex &v = real->VertexList[index[k]];
                // Position and limb stand in for the vertex number, so a model whose vertices are
                // numbered otherwise still compares equal. Corners stay in the face's own order:
                // the same face begun at another corner compares unequal.
                std::get<2>(face).emplace_back(v.x, v.y, v.z, c->sntr->skin->SkinList[index[k]], uv ? uv[k].u : 0,
                                               uv ? uv[k].v : 0);
            }
            faces.push_back(face);
        }
    }
    character_free(c);
    return faces;
}

// Imports model into dir/name/kep.bed; the importer's report.
std::string import_to(const std::string &model, const std::string &dir, const std::string &name)
{
    CommandRun imported = command_run(std::string(TALVO_IMPORT) + " " + model + " " + dir + name + "/kep.bed");
    EXPECT_EQ(imported.status, 0) << imported.err;
    // Exit status 0 is not enough: a warning on stderr fails the test too. These checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(imported.err, "");
    return imported.out;
}

std::string fresh_dir(const std::string &name)
{
    // The closing slash matters, as callers append file names directly.
    std::string dir = fixture_dir() + name + "/";
    EXPECT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
    return dir;
}

// One test needs this sentence in the report, the other needs it absent. It must match the
// importer's wording, or the check for its absence would pass whatever the importer did.
const char RECORD_USED[] = "faces: in the order and with the first corners the exporter recorded";

} // namespace

TEST(ImportFaceRecord, TheDemoAndTheStressCharacterComeBackFaceForFace)
{
    std::string dir = fresh_dir("record_used");
    ASSERT_EQ(command_run(std::string(TALVO_DEMO_CHARACTER) + " --stress 100000 " + dir + "stress").status, 0);
    // The stress character's quads past the maps' face numbers are
    // untextured in the original too: in their places they stay so.
    for (const std::string &bed : {std::string(TALVO_DEMO_BED), dir + "stress/kep.bed"}) {
        SCOPED_TRACE(bed);
        // The round trip is from bed to glb and back to bed; the faces of the first and last are
        // then compared one by one.
        CommandRun exported = command_run(std::string(TALVO_EXPORT) + " " + bed + " " + dir + "kep.glb");
        ASSERT_EQ(exported.status, 0) << exported.err;
        std::string report = import_to(dir + "kep.glb", dir, "back");
        EXPECT_NE(report.find(RECORD_USED), std::string::npos) << report;
        EXPECT_EQ(report.find("talvo_faces) was not used"), std::string::npos) << report;
        std::vector<DrawnFace> want = faces_in_order(bed), back = faces_in_order(dir + "back/kep.bed");
        // Stops here on unequal counts, since the loop below indexes both lists by the length of
        // want.
        ASSERT_EQ(back.size(), want.size());
        // Differences are counted and reported once with the earliest position, instead of one
        // failure for each face.
        size_t differing = 0, first = want.size();
        for (size_t i = 0; i < want.size(); i++)
            if (back[i] != want[i]) differing++, first = std::min(first, i);
        EXPECT_EQ(differing, 0u) << "faces out of place, the first at " << first;
    }
}

// Each row changes the demo's exported record; the import then says why it
// did not use it and gives the faces it gives without any record.
TEST(ImportFaceRecord, ARecordThatDoesNotFitTheModelIsNotUsed)
{
    std::string dir = fresh_dir("record_unfit");
    // Exported as .gltf, whose text can be parsed as JSON and edited.
    CommandRun exported = command_run(std::string(TALVO_EXPORT) + " " TALVO_DEMO_BED " " + dir + "kep.gltf");
    ASSERT_EQ(exported.status, 0) << exported.err;
    nlohmann::json doc = nlohmann::json::parse(file_text(dir + "kep.gltf"));
    // Returns a reference into the document, so rows can assign through it. Indexing a non-const
    // JSON object creates missing keys, which lets a row put a record on a primitive that had
    // none.
    auto record = [](nlohmann::json &d, int mesh) -> nlohmann::json & {
        return d["meshes"][mesh]["primitives"][0]["extras"]["talvo_faces"];
    };
    // The exporter's own record of mesh 0 (hair) and mesh 6 (untextured),
    // which the rows change.
    ASSERT_EQ(record(doc, 0).get<std::string>().rfind("t0-11 t24-35 q0-69 ", 0), 0u);
    // A run is t or q and a face number or an inclusive range. A quad covers two triangles, so
    // q420-435 is 16 quads for 32 triangles.
    ASSERT_EQ(record(doc, 6), "q420-435");

    // The baseline: the same model with the extras of its primitives removed. Its report must not
    // mention the record at all, and its faces are what each row below has to give.
    nlohmann::json bare = doc;
    for (nlohmann::json &mesh : bare["meshes"])
        for (nlohmann::json &prim : mesh["primitives"]) prim.erase("extras");
    ASSERT_TRUE(write_text(dir + "bare.gltf", bare.dump()));
    std::string bare_report = import_to(dir + "bare.gltf", dir, "bare");
    EXPECT_EQ(bare_report.find("talvo_faces"), std::string::npos) << bare_report;
    const std::vector<DrawnFace> without = faces_in_order(dir + "bare/kep.bed");

    struct Row {
        const char *name;
        std::function<void(nlohmann::json &)> change;
        const char *why;
    };
    auto hair = [&](const std::string &from, const std::string &to) {
        // from and to are captured by copy because the strings passed to hair are gone by the time
        // the row runs; record outlives the rows and is captured by reference.
        return [=, &record](nlohmann::json &d) {
            std::string text = record(d, 0);
            // If from is not in the record, find gives npos and replace throws, so a row cannot
            // pass by leaving the record unchanged.
            text.replace(text.find(from), from.size(), to);
            record(d, 0) = text;
        };
    };
    // Several rows keep the triangle count right so that a later check is the one to refuse them.
    // In mesh 6, q0-15 still makes 32 triangles but repeats quads of mesh 0. With t500 q420-434
    // t501 the count is 1 + 30 + 1 = 32, but each quad is shifted by one triangle and so takes
    // halves of two neighbours. In mesh 0, q0-68 drops one quad, hence 290 of 292.
    const Row rows[] = {
        {"one primitive without", [&](nlohmann::json &d) { d["meshes"][5]["primitives"][0].erase("extras"); },
         "mesh 5 primitive 0 has none"},
        {"not a string", [&](nlohmann::json &d) { record(d, 0) = 7; }, "mesh 0 primitive 0: it is not a string"},
        {"on a line primitive", [&](nlohmann::json &d) { record(d, 7) = "t0"; },
         "mesh 7 primitive 0: its primitive is not a list of triangles"},
        {"another letter", hair("t0-11", "x0-11"), "a run does not start with t or q"},
        {"a comma", hair("t0-11 ", "t0-11,"), "its runs are not separated by single spaces"},
        {"two spaces", hair("t0-11 ", "t0-11  "), "a run does not start with t or q"},
        {"a space at the end", [&](nlohmann::json &d) { record(d, 6) = "q420-435 "; },
         "a run does not start with t or q"},
        {"no number", hair("t0-11", "t-11"), "a run has no face number, or one too large"},
        {"no last number", hair("t0-11", "t0-"), "a run ends without a face number, or with one too large"},
        {"a number too large", hair("t0-11", "t99999999999-100000000010"),
         "a run has no face number, or one too large"},
        {"counting down", hair("t0-11", "t11-0"), "a run counts down"},
        {"a face too few", hair("q0-69", "q0-68"), "it names faces for 290 of the primitive's 292 triangles"},
        {"a face too many", hair("q0-69", "q0-70"), "it names more faces than the primitive's 292 triangles"},
        {"a quad named twice", [&](nlohmann::json &d) { record(d, 6) = "q0-15"; }, "quad 0 is named twice"},
        {"a triangle named twice", hair("t24-35", "t23-34"), "triangle 23 is named twice"},
        {"triangles paired across quads", [&](nlohmann::json &d) { record(d, 6) = "t500 q420-434 t501"; },
         "mesh 6 primitive 0: quad 420's triangles do not share its diagonal"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from the exporter's own document, so changes do not add up.
        nlohmann::json changed = doc;
        row.change(changed);
        ASSERT_TRUE(write_text(dir + "changed.gltf", changed.dump()));
        std::string report = import_to(dir + "changed.gltf", dir, "changed");
        EXPECT_NE(report.find(std::string("faces: the exporter's face record (talvo_faces) was not used (")),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find(row.why), std::string::npos) << report;
        EXPECT_EQ(report.find(RECORD_USED), std::string::npos) << report;
        // One bad primitive must discard the record for the whole model: the faces of the other
        // meshes have to match the baseline too. Comparing inside EXPECT_TRUE keeps a failure from
        // printing the face lists.
        EXPECT_TRUE(faces_in_order(dir + "changed/kep.bed") == without);
    }
}

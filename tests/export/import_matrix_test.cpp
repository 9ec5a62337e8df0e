// A node placed by a matrix imports as the same node placed by its
// translation: the importer reads all sixteen numbers and no more.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/fixture.h"

using nlohmann::json;

#ifdef TALVO_IMPORT
// Exports the demo character to glTF, rewrites one node's translation as a matrix, and imports
// both versions into sibling folders whose contents are then compared. It is compiled only where
// TALVO_IMPORT is defined, and it needs the exporter too, since its input is made on the spot.
static std::string file_bytes(const std::string &path)
{
    return command_output("cat " + path);
}

TEST(ImportMatrix, NodeMatrixEqualsItsTranslation)
{
    std::string dir = fixture_dir() + "matrix/";
    ASSERT_EQ(command_run("mkdir -p " + dir + "trs " + dir + "matrix").status, 0);
    CommandRun exported = command_run(std::string(TALVO_EXPORT) + " " + TALVO_DEMO_BED + " " + dir + "demo.gltf");
    ASSERT_EQ(exported.status, 0) << exported.err;
    json doc = json::parse(file_bytes(dir + "demo.gltf"));
    // The node that carries the figure above the ground, which no motion moves.
    json *placed = nullptr;
    for (json &node : doc["nodes"])
        if (node.value("name", "") == "character") placed = &node;
    ASSERT_TRUE(placed);
    std::vector<double> t = (*placed)["translation"];
    ASSERT_EQ(t.size(), 3u);
    // With a zero offset the matrix would be the identity, and an importer that ignored it would
    // still pass.
    ASSERT_NE(t[1], 0.0);
    // glTF lets a node have a matrix or separate translation, rotation and scale, not both. Its
    // matrices are stored by columns, so the offset goes into elements 12 to 14.
    placed->erase("translation");
    (*placed)["matrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t[0], t[1], t[2], 1};
    FILE *file = fopen((dir + "matrix.gltf").c_str(), "w");
    ASSERT_TRUE(file);
    fputs(doc.dump().c_str(), file);
    // Closing flushes the text to disk before the importer opens it.
    fclose(file);

    for (const char *name : {"demo.gltf trs", "matrix.gltf matrix"}) {
        // Each entry is split at its space: "demo.gltf trs" reads demo.gltf and writes into trs/.
        std::string model = std::string(name).substr(0, std::string(name).find(' '));
        std::string out = std::string(name).substr(model.size() + 1);
        CommandRun run = command_run(std::string(TALVO_IMPORT) + " " + dir + model + " " + dir + out + "/kep.bed");
        ASSERT_EQ(run.status, 0) << model << ": " << run.err;
    }
    std::string files = command_output("cd " + dir + "trs && ls");
    EXPECT_NE(files.find("kep.bed"), std::string::npos) << files;
    EXPECT_EQ(command_output("cd " + dir + "matrix && ls"), files);
    for (size_t start = 0, end; (end = files.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string name = files.substr(start, end - start);
        EXPECT_TRUE(file_bytes(dir + "trs/" + name) == file_bytes(dir + "matrix/" + name)) << name << " differs";
    }
}
#endif

// The scale's one range (tools/gltf/conventions.h) as the commands take it:
// each row a --scale value at or past an edge, and what talvo_export and
// talvo_import do with it. A value in the range exports the demo and
// imports that export back at the same scale; one outside is refused with
// the command's usage line, exit status 2, and nothing written. (The
// add-on's Scale is held to the range in tests/blender.)
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/fixture.h"
#include "tools/gltf/conventions.h"

namespace {

const char EXPORT_RANGE[] = "talvo_export: --scale needs a number from 1e-09 to 1e+09, not ";
const char IMPORT_RANGE[] = "talvo_import: --scale needs a factor from 1e-09 to 1e+09, not ";
const char IMPORT_ABOVE_0[] = "talvo_import: --scale needs a factor above 0, not ";

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

TEST(ScaleRange, EveryCommandTakesTheOneRangeAndRefusesPastIt)
{
    ASSERT_EQ(GLTF_SCALE_MIN, 1e-9);
    ASSERT_EQ(GLTF_SCALE_MAX, 1e9);
    struct Row {
        const char *scale;
        const char *export_refusal, *import_refusal; // null: taken
    } rows[] = {
        {"1e-9", nullptr, nullptr},
        {"0.000000001", nullptr, nullptr},
        {"0.001", nullptr, nullptr},
        {"1e9", nullptr, nullptr},
        {"1000000000", nullptr, nullptr},
        // Just past the edges: the importer took these before.
        {"9.99e-10", EXPORT_RANGE, IMPORT_RANGE},
        {"1e-10", EXPORT_RANGE, IMPORT_RANGE},
        {"1.0000001e9", EXPORT_RANGE, IMPORT_RANGE},
        {"2e9", EXPORT_RANGE, IMPORT_RANGE},
        {"inf", EXPORT_RANGE, IMPORT_RANGE},
        // Not a factor at all: each command's own line, as before.
        {"0", EXPORT_RANGE, IMPORT_ABOVE_0},
        {"-1", EXPORT_RANGE, IMPORT_ABOVE_0},
        {"nan", EXPORT_RANGE, IMPORT_ABOVE_0},
        {"1x", EXPORT_RANGE, IMPORT_ABOVE_0},
    };
    std::string dir = fixture_dir() + "scale_range/";
    ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
    // The model the importer's refusals are given: the demo at the default.
    ASSERT_EQ(command_run(std::string(TALVO_EXPORT) + " " TALVO_DEMO_BED " " + dir + "kep.glb").status, 0);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.scale);
        std::string glb = dir + "at_" + row.scale + ".glb", bed = dir + "at_" + row.scale + "/kep.bed";
        CommandRun exported =
            command_run(std::string(TALVO_EXPORT) + " " TALVO_DEMO_BED " " + glb + " --scale " + row.scale);
        CommandRun imported = command_run(std::string(TALVO_IMPORT) + " " + (row.export_refusal ? dir + "kep.glb" : glb) +
                                          " " + bed + " --scale " + row.scale);
        if (row.export_refusal) {
            EXPECT_EQ(exported.status, 2);
            EXPECT_EQ(exported.err.rfind(row.export_refusal + std::string(row.scale) + "\n", 0), 0u) << exported.err;
            EXPECT_FALSE(file_exists(glb));
        } else {
            EXPECT_EQ(exported.status, 0) << exported.err;
        }
        if (row.import_refusal) {
            EXPECT_EQ(imported.status, 2);
            EXPECT_EQ(imported.err.rfind(row.import_refusal + std::string(row.scale) + "\n", 0), 0u) << imported.err;
            EXPECT_FALSE(file_exists(bed));
        } else {
            // The export comes back in its own units at any scale of the range.
            EXPECT_EQ(imported.status, 0) << imported.err;
            EXPECT_NE(imported.out.find("1258 vertices"), std::string::npos) << imported.out;
        }
    }
}

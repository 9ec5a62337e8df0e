// The exporter's library call names the file at fault in every refusal, as
// the command prints it: the character itself when no other file is.
#include <gtest/gtest.h>

#include "tests/export/fixture_character.h"
#include "tests/fixture.h"
#include "tools/export/gltf.h"

// Calls gltf_export_bed in-process with inputs it must refuse, and checks each Refusal's file and
// text, that no bytes come back and that the output folder stays empty.
TEST(ExportLibrary, RefusalsNameTheFileAtFault)
{
    std::string bed = fixture_character("library_errors"), dir = fixture_dir() + "library_errors/";
    // The folder must exist, so that none/x.glb fails for its absent subfolder alone and the
    // closing listing has a folder to read.
    ASSERT_EQ(command_run("mkdir -p " + dir).status, 0);
    struct Case {
        const char *motion;
        std::string out, file, text;
    } cases[] = {
        {"nosuch", dir + "x.glb", bed, "no motion named nosuch (-m root exports them in list order)"},
        {"nosuch", "", bed, "no motion named nosuch (-m root exports them in list order)"},
        {"root", dir + "none/x.glb", dir + "none/x.glb", "can't write: No such file or directory"},
        {"root", dir + "x.obj", dir + "x.obj", "the output file must end in .gltf or .glb"},
    };
    for (const Case &c : cases) {
        GltfOptions options = {GLTF_POSE_SECONDS, GLTF_DEFAULT_SCALE, false, c.motion};
        std::vector<uint8_t> glb;
        Refusal error;
        // An empty out becomes a null path, the export into memory, where only the bed is left to
        // name.
        EXPECT_FALSE(gltf_export_bed(bed.c_str(), &options, c.out.empty() ? nullptr : c.out.c_str(), &glb, &error))
            << c.out;
        EXPECT_EQ(error.file, c.file) << c.out;
        EXPECT_EQ(error.text, c.text) << c.out;
        EXPECT_TRUE(glb.empty()) << c.out;
    }
    // -A lists dot files too, so a hidden partial file would also fail.
    EXPECT_EQ(command_output("ls -A " + dir), "");
}

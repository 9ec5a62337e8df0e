// The exporter and the viewer start a description with the same motion:
// STAND_2 only for the default description, named exactly kep.bed; a
// kep.bed in another folder starts with its first motion.
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "tests/character_files.h"

using nlohmann::json;

static std::vector<std::string> animation_names(const std::string &gltf)
{
    std::vector<std::string> names;
    const json doc = json::parse(file_text(gltf));
    for (const json &a : doc["animations"]) names.push_back(a["name"]);
    return names;
}

TEST(ExportDefaultMotion, AKepBedInAFolderStartsWithItsFirstMotion)
{
    const std::string dir = fixture_dir() + "c/";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    character_files("c/kep", {"JUMP", "WAVE"});
    fixture_text("c/kep.bed", bed_text("kep_real.iff", "kep_skin.iff", "kep_skel.iff", "kep_motn.iff"));

    // In list order WAVE comes first, as the viewer plays it for c/kep.bed.
    CommandRun run = command_run("cd " + fixture_dir() + " && " TALVO_EXPORT " c/kep.bed c/out.gltf");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(animation_names(dir + "out.gltf"), (std::vector<std::string>{"WAVE", "JUMP"}));

    // Named kep.bed itself it is the default description, which has no STAND_2.
    run = command_run("cd " + dir + " && " TALVO_EXPORT " kep.bed out.glb");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("no motion named STAND_2"), std::string::npos) << run.err;
}

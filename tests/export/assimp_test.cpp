// assimp (the Debian library) reads the exported demo as the programs built
// on it do: no warning from its importer or its own validation, the
// skeleton's joints as bones, the motions as animations, and the triangles
// still triangles (a triangle of no area comes out of its degenerate-face
// pass as a line).
#include <set>
#include <string>
#include <vector>

#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/LogStream.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include "lib/character.h"
#include "tests/consumer.h"
#include "tests/export/fixture_character.h"
#include "tests/fixture.h"

namespace {

struct Collect : Assimp::LogStream {
    std::string *text;
    explicit Collect(std::string *t) : text(t) {}
    void write(const char *message) override { *text += message; }
};

} // namespace

TEST(ExportAssimp, ReadsDemoWithoutWarningsJointsAndAnimations)
{
    std::string glb = fixture_dir() + "demo_assimp.glb";
    CommandRun run = command_run(std::string(TALVO_EXPORT) + " " TALVO_DEMO_BED " " + glb);
    ASSERT_EQ(run.status, 0) << run.err;

    std::string log;
    Assimp::DefaultLogger::create("", Assimp::Logger::NORMAL, 0);
    Assimp::DefaultLogger::get()->attachStream(new Collect(&log), Assimp::Logger::Warn | Assimp::Logger::Err);
    Assimp::Importer importer;
    const aiScene *scene =
        importer.ReadFile(glb, aiProcess_ValidateDataStructure | aiProcess_FindDegenerates | aiProcess_SortByPType);
    Assimp::DefaultLogger::kill();
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    EXPECT_EQ(log, "");

    std::set<std::string> bones;
    for (unsigned i = 0; i < scene->mNumMeshes; i++) {
        const aiMesh *mesh = scene->mMeshes[i];
        std::string name = mesh->mName.C_Str();
        bool lines = name.size() > 6 && name.compare(name.size() - 6, 6, " lines") == 0;
        EXPECT_EQ(mesh->mPrimitiveTypes, lines ? aiPrimitiveType_LINE : aiPrimitiveType_TRIANGLE) << name;
        for (unsigned b = 0; b < mesh->mNumBones; b++) bones.insert(mesh->mBones[b]->mName.C_Str());
    }
    // Every limb a bone, under the name the skeleton file gives it (the
    // demo's are all set and all different).
    std::set<std::string> limbs;
    const Skeleton *skel = character_load(TALVO_DEMO_BED)->sktr->skel;
    for (int i = 0; i < skel->LimbCount; i++) limbs.insert((const char *)skel->LimbList[i].Unused);
    EXPECT_EQ(limbs.size(), 17u);
    EXPECT_EQ(bones, limbs);

    std::vector<std::string> animations;
    for (unsigned i = 0; i < scene->mNumAnimations; i++) {
        animations.push_back(scene->mAnimations[i]->mName.C_Str());
        EXPECT_EQ(scene->mAnimations[i]->mNumChannels, 17u);
    }
    EXPECT_EQ(animations, std::vector<std::string>({"STAND_2", "WALK", "RUN", "WAVE", "JUMP"}));
}

// assimp's converter (assimp-utils) turns the export into COLLADA, which it
// then reads back with every motion: its COLLADA writer keeps only the
// joints whose move, turn and scale all have keys. The output has a folder
// of its own: with a bare file name assimp writes embedded textures to a
// broken path.
TEST(ExportAssimp, ConvertsDemoToColladaWithEveryAnimation)
{
    NEED_CONSUMER(consumer_program("assimp"));
    std::string dir = fixture_dir() + "collada/";
    ASSERT_EQ(command_run("mkdir -p " + dir + "out").status, 0);
    CommandRun run = command_run(std::string(TALVO_EXPORT) + " " TALVO_DEMO_BED " " + dir + "kep.gltf");
    ASSERT_EQ(run.status, 0) << run.err;
    CommandRun converted = command_run("assimp export " + dir + "kep.gltf " + dir + "out/kep.dae");
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    EXPECT_EQ(converted.out.find("assert"), std::string::npos) << converted.out;
    CommandRun info = command_run("assimp info " + dir + "out/kep.dae");
    ASSERT_EQ(info.status, 0) << info.out << info.err;
    size_t at = info.out.find("Animations:");
    ASSERT_NE(at, std::string::npos) << info.out;
    std::string animations = info.out.substr(at);
    EXPECT_EQ(animations.substr(0, animations.find('\n')), "Animations:         5") << info.out;
}

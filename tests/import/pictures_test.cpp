// The viewer's pictures of the demo character and of its export imported
// again: the same pixels, in the stored pose and while each motion plays.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

#include "lib/motn.h"
#include "player/input.h"
#include "player/viewer.h"
#include "tests/export/fixture_character.h"
#include "tests/fixture.h"
#include "tests/x11/viewer_fixture.h"

// The window's pixels with the shape drawn alone.
static std::vector<uint8_t> picture(void)
{
    test_scene()->layers.help = false;
    return scene_pixels();
}

// Pictures at start-up and after every third of 30 steps of each motion,
// chosen by name (the two files may list them in different orders).
static std::vector<std::vector<uint8_t>> pictures(const std::string &bed)
{
    std::vector<std::vector<uint8_t>> out;
    for (const char *name : {"STAND_2", "WALK", "RUN", "WAVE", "JUMP"}) {
        viewer_restart(bed);
        if (out.empty()) out.push_back(picture());
        Scene *scene = test_scene();
        scene->pose.motion = motn_find(scene->character->motions, name);
        scene->pose.pose_no = 0;
        scene->pose.pending = true;
        for (int i = 1; i <= 30; i++) {
            viewer_step(test_viewer());
            if (i % 3 == 0) out.push_back(picture());
        }
    }
    return out;
}

TEST(ImportPictures, DemoAndItsRoundTripLookTheSame)
{
    std::string dir = fixture_dir() + "pictures/";
    ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir + "back").c_str()), 0);
    // Both tools with their defaults.
    CommandRun exported = command_run(std::string(TALVO_EXPORT) + " " + TALVO_DEMO_BED + " " + dir + "kep.glb");
    ASSERT_EQ(exported.status, 0) << exported.err;
    CommandRun imported = command_run(std::string(TALVO_IMPORT) + " " + dir + "kep.glb " + dir + "back/kep.bed");
    ASSERT_EQ(imported.status, 0) << imported.err;

    std::vector<std::vector<uint8_t>> demo = pictures(TALVO_DEMO_BED), back = pictures(dir + "back/kep.bed");
    ASSERT_EQ(back.size(), demo.size());
    for (size_t k = 0; k < demo.size(); k++) {
        SCOPED_TRACE(k);
        ASSERT_EQ(back[k].size(), demo[k].size());
        size_t differing = 0, lit = 0;
        for (size_t i = 0; i < demo[k].size(); i += 4) {
            differing += memcmp(&demo[k][i], &back[k][i], 3) != 0;
            lit += demo[k][i] || demo[k][i + 1] || demo[k][i + 2];
        }
        EXPECT_EQ(differing, 0u) << "of " << lit << " lit pixels";
        EXPECT_GT(lit, demo[k].size() / 4 / 40) << "the picture shows the figure";
    }
}

// talvo_render's pictures equal the viewer's screenshots: the viewer is
// started on the test character in Xvfb and driven with real key presses
// (h first: the renderer draws no help overlay), the renderer runs with no
// display at all on the same character with the matching options.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "tests/fixture.h"
#include "tests/render/render_run.h"
#include "tests/x11/tga.h"

struct MatchCase {
    const char *name;
    const char *viewer_args;
    const char *keys;        // after h
    const char *render_args; // after the character and -o
    int drag_dx = 0, drag_dy = 0; // a middle-button drag after h, before the keys
};

class Match : public testing::TestWithParam<MatchCase> {};

TEST_P(Match, RendererPixelsEqualViewerScreenshot)
{
    const MatchCase &c = GetParam();
    std::string dir = test_dir();
    Image viewer, rendered;
    ASSERT_TRUE(viewer_shot(dir, c.viewer_args, c.keys, &viewer, c.drag_dx, c.drag_dy)) << "no viewer screenshot";
    // The viewer's own options (-m, -i, -s) are the renderer's too.
    std::string args = *c.viewer_args ? c.viewer_args : "kep.bed";
    Outcome run = render(dir, args + " -o out.png " + c.render_args);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(png_load(dir + "out.png", &rendered));
    ASSERT_EQ(rendered.width, 640);
    ASSERT_EQ(rendered.height, 480);
    long lit = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) lit += viewer.at(x, y)[0] | viewer.at(x, y)[1] | viewer.at(x, y)[2] ? 1 : 0;
    EXPECT_GT(lit, 100) << "the viewer's picture shows the character";
    EXPECT_EQ(rgb_differences(viewer, rendered), 0);
}

// The test character's first motion in other.bed is WAVE (3 poses); kep.bed
// always plays STAND_2.
INSTANTIATE_TEST_SUITE_P(
    Viewer, Match,
    testing::Values(MatchCase{"start", "", "", ""},
                    MatchCase{"stepped_pose", "other.bed", "f f f f f f f", "--pose 0 --step 2"},
                    MatchCase{"time_at_playback_rate", "other.bed", "f f f f f f", "--time 0.4 -r 15"},
                    MatchCase{"motion_and_slerp_steps", "other.bed -m STAND_2 -i 3", "f f f f", "--frame 4"},
                    MatchCase{"turned_and_zoomed", "other.bed", "Down Down x x x Left 0 0 9",
                              "--turn x=20,z=30,y=-10 --keys 0,0,9"},
                    MatchCase{"next_motion_keys", "other.bed", "f f n f f f f f f f 0 z",
                              "--keys ffnfffffff0z"},
                    MatchCase{"scaled_textures", "other.bed -s", "f", "-s --frame 1"},
                    MatchCase{"alpha_test", "other.bed", "a", "--alpha-test"},
                    MatchCase{"linear_filter", "other.bed", "b Up", "--filter linear --turn x=-10"},
                    MatchCase{"skeleton_and_axes", "other.bed", "s o f f", "--layers shape,skeleton,axes --frame 2"},
                    MatchCase{"layers_alone", "other.bed", "m s", "--keys ms"},
                    // Kept proportions in the 640x480 window, k pressed amid the turns.
                    MatchCase{"keep_proportions_non_square", "other.bed", "Down k x 0 f f", "--turn x=10,z=10 -k --zoom 1 --frame 2"},
                    // A middle drag of 80 pixels right and 60 up, proportions kept.
                    MatchCase{"pan_and_proportions", "other.bed", "k 0 Right", "--pan 80,-60 -k --zoom 1 --turn y=10", 80, -60},
                    // Home undoes the turns, zoom and proportions; F steps back over
                    // the last f; N the previous motion; k and x afterwards.
                    MatchCase{"home_back_previous_motion", "other.bed", "x 0 k Home f f f f f f f f F N f k x",
                              "--keys \"x 0 k Home ffffffffFNfkx\""},
                    // The demo character: many faces, six textures, lines and the fringe's gaps.
                    MatchCase{"demo_character", BUILD_DIR "/demo/kep.bed -m WAVE", "f f f f f f f f f f f f 0 Up a",
                              "--frame 12 --zoom 1 --turn x=-10 --alpha-test"}),
    [](const testing::TestParamInfo<MatchCase> &info) { return std::string(info.param.name); });


// --status: the viewer's status words for the state drawn, in the label
// font at the bottom left, over a picture otherwise unchanged. The words
// expected are those the viewer's key i shows for the same state.
#include <gtest/gtest.h>

#include "tests/render/render_run.h"
#include "tools/kit/label.h"

struct StatusCase {
    const char *args;   // the state; the picture drawn without the status line
    const char *status; // what turns it on
    const char *text;
    int scale; // 2 where the width holds the line at twice the size
};

class Status : public testing::TestWithParam<StatusCase> {};

TEST_P(Status, TheViewersWordsOverTheSamePicture)
{
    const StatusCase &c = GetParam();
    std::string dir = test_dir();
    Image plain, shown;
    Outcome run = render(dir, std::string(c.args) + " -o plain.png");
    ASSERT_EQ(run.status, 0) << run.err;
    run = render(dir, std::string(c.args) + " " + c.status + " -o shown.png");
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(png_load(dir + "plain.png", &plain));
    ASSERT_TRUE(png_load(dir + "shown.png", &shown));

    Picture expected;
    expected.width = plain.width;
    expected.height = plain.height;
    expected.rgba = plain.rgba;
    label_draw(&expected, 4, plain.height - 4 - label_height(c.scale), c.text, c.scale);
    Image want = {expected.width, expected.height, expected.rgba};
    EXPECT_GT(rgb_differences(plain, want), 100) << "the line is drawn";
    EXPECT_EQ(rgb_differences(shown, want), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Render, Status,
    testing::Values(
        // 7 steps: pose 0 reached, 2 of the 5 steps on towards pose 1.
        StatusCase{"other.bed --pose 0 --step 2 -r 15", "--status",
                   "other.bed   WAVE   pose 0 of 3   step 2 of 5   15 steps per second", 1},
        // Key i among the keys; N goes back from the first motion to the last
        // on the way from the stored pose; the rate is the viewer's default.
        StatusCase{"other.bed --size 1000x300 --keys fN", "--keys i",
                   "other.bed   STAND_2   before pose 0 of 2   step 1 of 5   30 steps per second", 2}));

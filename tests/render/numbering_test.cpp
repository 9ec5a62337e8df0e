// One name for one picture: step 2 on from pose 1 of WAVE (12 steps at 5
// a transition) is what the viewer shows after 12 presses of f, having
// printed "pose 1" with -v as it reached it, and what the renderer draws for
// --pose 1 --step 2, --frame 12, --time 0.4 and --keys with 12 f, its status
// line saying "pose 1 of 3   step 2 of 5"; pose 1 itself is the contact
// sheet's cell labelled "pose 1", whose status line says "pose 1 of 3
// step 0 of 5".
#include <gtest/gtest.h>

#include "tests/render/render_run.h"
#include "tools/kit/label.h"

TEST(Numbering, EveryWayOfNamingAPoseDrawsItAndNamesItAlike)
{
    std::string dir = test_dir();
    const std::string twelve = "f f f f f f f f f f f f";
    Image viewer;
    ASSERT_TRUE(viewer_shot(dir, "other.bed -v", twelve, &viewer, 0, 0, "viewer.out")) << "no viewer screenshot";
    const std::string out = read_text(dir + "viewer.out");
    const size_t last = out.rfind("motion WAVE pose ");
    ASSERT_NE(last, std::string::npos) << out;
    EXPECT_EQ(out.substr(last, out.find('\n', last) - last), "motion WAVE pose 1") << "the last pose -v reported";

    auto drawn = [&](const std::string &args) {
        Image image;
        Outcome run = render(dir, "other.bed " + args + " -o out.png");
        EXPECT_EQ(run.status, 0) << args << "\n" << run.err;
        EXPECT_TRUE(png_load(dir + "out.png", &image)) << args;
        return image;
    };
    auto with_label = [](Image image, int x, int y, const std::string &text, int scale) {
        Picture picture{image.width, image.height, image.rgba};
        label_draw(&picture, x, y, text.c_str(), scale);
        return Image{picture.width, picture.height, picture.rgba};
    };
    const Image plain = drawn("--pose 1 --step 2");
    EXPECT_EQ(rgb_differences(plain, viewer), 0) << "the viewer's picture";
    // The line is too long for twice the font's size in 640 pixels.
    const Image status = with_label(plain, 4, 480 - 4 - label_height(1),
                                    "other.bed   WAVE   pose 1 of 3   step 2 of 5   30 steps per second", 1);
    for (const char *name : {"--pose 1 --step 2", "--frame 12", "--time 0.4", "--keys ffffffffffff"})
        EXPECT_EQ(rgb_differences(drawn(std::string(name) + " --status"), status), 0) << name;

    const Image pose = drawn("--pose 1");
    EXPECT_EQ(rgb_differences(drawn("--pose 1 --status"),
                              with_label(pose, 4, 480 - 4 - label_height(1),
                                         "other.bed   WAVE   pose 1 of 3   step 0 of 5   30 steps per second", 1)),
              0);
    // The sheet's second cell, in the single pictures' view (--zoom 0).
    const Image sheet = drawn("--sheet --columns 3 --size 640x480 --zoom 0");
    EXPECT_EQ(rgb_differences(sheet, with_label(pose, 4, 4, "WAVE pose 1", 2), 640, 0, 0, 0, 640, 480), 0);
}

// talvo_render's pictures where the usual cases do not go: labels that run
// over the picture's edges, turns the other way, a sheet of every motion.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/render/render_run.h"

static Image picture(const std::string &dir, const std::string &args)
{
    Image image;
    Outcome run = render(dir, args + " -o out.png");
    EXPECT_EQ(run.status, 0) << args << "\n" << run.err;
    EXPECT_EQ(run.err, "") << args;
    EXPECT_TRUE(png_load(dir + "out.png", &image)) << args;
    return image;
}

static bool white(const Image &image, int x, int y)
{
    const uint8_t *p = image.at(x, y);
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

static long white_in(const Image &image, int x0, int y0, int w, int h)
{
    long n = 0;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) n += white(image, x, y);
    return n;
}

// A label wider than its picture is cut at the right edge: nothing of it
// comes back at the left of the rows below. One taller than the picture
// keeps its rows that fall inside.
TEST(Label, ClippedAtThePicturesEdges)
{
    std::string dir = test_dir();
    // "WAVE pose N" in letters 6 pixels apart from x = 2 is 66 wide.
    Image sheet = picture(dir, "other.bed --sheet --size 40x40 --columns 1 --background 204060");
    ASSERT_EQ(sheet.width, 40);
    ASSERT_EQ(sheet.height, 120);
    for (int cell = 0; cell < 3; cell++) {
        Image single = picture(dir, "other.bed --size 40x40 --background 204060 --pose " + std::to_string(cell));
        EXPECT_GT(white_in(sheet, 34, cell * 40, 6, 12), 0) << "the label reaches the edge in cell " << cell;
        EXPECT_EQ(rgb_differences(sheet, single, 0, cell * 40, 0, 0, 2, 40), 0) << "left edge of cell " << cell;
    }

    // Cells lower than their labels: the labels of the only row run out of
    // the sheet at its bottom.
    Image low = picture(dir, "other.bed --sheet --size 70x6 --columns 3 --background 204060");
    ASSERT_EQ(low.height, 6);
    for (int cell = 0; cell < 3; cell++) EXPECT_GT(white_in(low, cell * 70, 2, 70, 4), 10) << "cell " << cell;

    // The status line stands 4 pixels above the bottom: in a picture 6
    // high only its letters' lowest rows are inside, at the top.
    Image plain = picture(dir, "other.bed --size 300x6 --background 204060");
    Image status = picture(dir, "other.bed --size 300x6 --background 204060 --status");
    EXPECT_GT(white_in(status, 0, 0, 300, 1), white_in(plain, 0, 0, 300, 1) + 10);
    EXPECT_EQ(rgb_differences(status, plain, 0, 2, 0, 2, 300, 4), 0);
}

// A sheet's labels are twice as large from cells 320 pixels wide on.
TEST(Label, DoubleSizeFromCellsOf320Pixels)
{
    std::string dir = test_dir();
    for (int width : {319, 320}) {
        Image sheet = picture(dir, "other.bed --sheet --layers none --columns 1 --size " + std::to_string(width) + "x40");
        // Single size: letters 7 rows high from row 2; double: 14 from row 4.
        EXPECT_GT(white_in(sheet, 0, 2, width, 7), 20) << width;
        EXPECT_EQ(white_in(sheet, 0, 12, width, 6) > 0, width >= 320) << width;
    }
}

// A negative turn is as many presses of the opposite key, picture for
// picture; a turn that is no whole number of presses ends with the rest.
TEST(Turn, NegativeEqualsTheOppositeKeys)
{
    std::string dir = test_dir();
    struct Case {
        const char *turn, *keys;
    } cases[] = {
        {"y=-30", "Left Left Left"},
        {"x=-20,z=-10", "Up Up z"},
        {"x=-10,y=30,x=-10", "Up Right Right Right Up"},
    };
    Image straight = picture(dir, "other.bed --size 160x120");
    for (const Case &c : cases) {
        Image turned = picture(dir, std::string("other.bed --size 160x120 --turn ") + c.turn);
        Image pressed = picture(dir, std::string("other.bed --size 160x120 --keys \"") + c.keys + "\"");
        EXPECT_EQ(rgb_differences(turned, pressed), 0) << c.turn;
        EXPECT_GT(rgb_differences(turned, straight), 100) << c.turn;
    }
    // A part of a press turns part of the way.
    Image part = picture(dir, "other.bed --size 160x120 --turn y=-25");
    Image two = picture(dir, "other.bed --size 160x120 --keys \"Left Left\"");
    Image three = picture(dir, "other.bed --size 160x120 --keys \"Left Left Left\"");
    EXPECT_GT(rgb_differences(part, two), 0);
    EXPECT_GT(rgb_differences(part, three), 0);
}

// --sheet-all is each motion's own sheet, labels and all, one after the
// other in the list's order.
TEST(Sheet, EveryMotionEqualsItsOwnSheet)
{
    std::string dir = test_dir();
    Image all = picture(dir, "other.bed --sheet-all --size 100x80 --columns 5 --turn x=20");
    ASSERT_EQ(all.width, 500);
    ASSERT_EQ(all.height, 80);
    struct Motion {
        const char *name;
        int first_cell, poses;
    } motions[] = {{"WAVE", 0, 3}, {"STAND_2", 3, 2}};
    for (const Motion &m : motions) {
        Image own = picture(dir, std::string("other.bed --sheet --size 100x80 --turn x=20 --columns ") +
                                     std::to_string(m.poses) + " -m " + m.name);
        ASSERT_EQ(own.width, 100 * m.poses) << m.name;
        EXPECT_EQ(rgb_differences(all, own, m.first_cell * 100, 0, 0, 0, own.width, 80), 0) << m.name;
    }
}

// The viewer's options that need a window are named once, in the order the
// viewer's usage gives them, whatever their values; the others are drawn.
TEST(AsViewer, WindowOnlyOptionsAreNamed)
{
    std::string dir = test_dir();
    struct Case {
        const char *args, *err;
    } cases[] = {
        {"other.bed --frames 1", "talvo_render: left out without a window: --frames\n"},
        {"other.bed -v --one-thread", "talvo_render: left out without a window: --one-thread, -v\n"},
        {"-n other.bed --frames 2 -m WAVE", "talvo_render: left out without a window: --frames, -n\n"},
        {"other.bed -m WAVE -i 3", ""},
    };
    for (const Case &c : cases) {
        Outcome run = render(dir, std::string("--as-viewer out.png ") + c.args);
        EXPECT_EQ(run.status, 0) << c.args;
        EXPECT_EQ(run.out, "") << c.args;
        EXPECT_EQ(run.err, c.err) << c.args;
        Image image;
        EXPECT_TRUE(png_load(dir + "out.png", &image)) << c.args;
        unlink((dir + "out.png").c_str());
    }
}

// Pictures made to be looked at frame the demo figure: in the thumbnail and
// in every cell of a sheet or frame of an animation the figure lies wholly
// inside with a margin, at one scale for the whole sheet or animation (the
// same scale on both axes: its proportions are those of the viewer's view
// with kept proportions), so large that in its largest cell it fills at
// least 80 % of the cell along the side that limits it.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include "tests/render/render_run.h"
#include "tools/kit/label.h"

namespace {

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; // inclusive; empty while x1 < x0
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

// The figure's pixels (on a transparent background: at least half covered,
// as an anti-aliased thumbnail's edge has them) in the cell at (cx, cy),
// below its label's strip.
Box figure_box(const Image &image, int cx, int cy, int cell_w, int cell_h, int strip)
{
    Box box;
    for (int y = strip; y < cell_h; y++)
        for (int x = 0; x < cell_w; x++)
            if (image.at(cx + x, cy + y)[3] >= 128) {
                box.x0 = std::min(box.x0, x), box.x1 = std::max(box.x1, x);
                box.y0 = std::min(box.y0, y), box.y1 = std::max(box.y1, y);
            }
    return box;
}

// The cells of a sheet, row by row, or the frames of a GIF, or the one
// picture, as boxes.
std::vector<Box> cell_boxes(const std::string &path, int cell_w, int cell_h, int strip)
{
    std::vector<Image> frames;
    std::vector<int> delays;
    std::vector<Box> boxes;
    if (path.size() > 4 && path.substr(path.size() - 4) == ".gif") {
        EXPECT_TRUE(gif_load(path, &frames, &delays)) << path;
    } else {
        frames.emplace_back();
        EXPECT_TRUE(png_load(path, &frames.back())) << path;
    }
    for (const Image &image : frames)
        for (int cy = 0; cy + cell_h <= image.height; cy += cell_h)
            for (int cx = 0; cx + cell_w <= image.width; cx += cell_w) {
                Box box = figure_box(image, cx, cy, cell_w, cell_h, strip);
                if (box.x1 >= box.x0) boxes.push_back(box);
            }
    return boxes;
}

struct FrameCase {
    const char *name;
    const char *framed;    // the picture as made for people, into out.png or out.gif
    const char *reference; // the same poses unframed with kept proportions, 320 x 320 a cell
    int cell_w, cell_h;
    bool labelled;
};

void PrintTo(const FrameCase &c, std::ostream *os)
{
    *os << c.framed;
}

int strip_of(const FrameCase &c, int cell_w)
{
    if (!c.labelled) return 0;
    int scale = cell_w >= 320 ? 2 : 1;
    return 2 * scale + label_height(scale);
}

class Framing : public testing::TestWithParam<FrameCase> {};

TEST_P(Framing, WholeFigureAtOneScaleFillingItsLargestCell)
{
    const FrameCase &c = GetParam();
    const std::string dir = test_dir(), demo = BUILD_DIR "/demo/";
    const std::string ext = strstr(c.framed, "--animate") || strstr(c.framed, "--turntable") ? ".gif" : ".png";
    Outcome run = render(demo, std::string(c.framed) + " " + dir + "out" + ext);
    ASSERT_EQ(run.status, 0) << run.err;
    run = render(demo,
                 std::string(c.reference) + " -k --size 320x320 --background transparent -o " + dir + "ref" + ext);
    ASSERT_EQ(run.status, 0) << run.err;
    const int strip = strip_of(c, c.cell_w);
    std::vector<Box> framed = cell_boxes(dir + "out" + ext, c.cell_w, c.cell_h, strip);
    std::vector<Box> reference = cell_boxes(dir + "ref" + ext, 320, 320, strip_of(c, 320));
    ASSERT_FALSE(framed.empty());
    ASSERT_EQ(framed.size(), reference.size()) << "a cell for every pose";

    // Inside, clear of the label strip and of the cell's edges.
    for (size_t i = 0; i < framed.size(); i++) {
        const Box &b = framed[i];
        EXPECT_TRUE(b.x0 >= 2 && b.y0 >= strip + 2 && b.x1 <= c.cell_w - 3 && b.y1 <= c.cell_h - 3)
            << "cell " << i << ": " << b.x0 << "," << b.y0 << " to " << b.x1 << "," << b.y1 << " in " << c.cell_w
            << "x" << c.cell_h;
    }
    // The largest cell fills the side that limits it.
    double fill = 0;
    for (const Box &b : framed)
        fill = std::max(fill, std::max((double)b.width() / c.cell_w, (double)b.height() / c.cell_h));
    EXPECT_GE(fill, 0.8);
    // One scale over all cells and both axes: every cell's box is the
    // reference's scaled by it, up to the pixels at the edges.
    std::vector<double> scales;
    for (size_t i = 0; i < framed.size(); i++) {
        scales.push_back((double)framed[i].width() / reference[i].width());
        scales.push_back((double)framed[i].height() / reference[i].height());
    }
    std::sort(scales.begin(), scales.end());
    const double scale = scales[scales.size() / 2];
    for (size_t i = 0; i < framed.size(); i++) {
        EXPECT_NEAR(framed[i].width(), scale * reference[i].width(), 2.5 + 1.5 * scale) << "cell " << i;
        EXPECT_NEAR(framed[i].height(), scale * reference[i].height(), 2.5 + 1.5 * scale) << "cell " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Demo, Framing,
    testing::Values(FrameCase{"Thumbnail", "--thumbnail 128 kep.bed", "kep.bed --pose 0", 128, 128, false},
                    FrameCase{"Sheet", "./kep.bed -m WAVE --sheet --background transparent -o",
                              "./kep.bed -m WAVE --sheet", 160, 160, true},
                    FrameCase{"SheetAll", "./kep.bed --sheet-all --columns 12 --background transparent -o",
                              "./kep.bed --sheet-all --columns 12", 160, 160, true},
                    FrameCase{"Animation", "./kep.bed -m JUMP --animate --background transparent -o",
                              "./kep.bed -m JUMP --animate", 640, 480, false},
                    FrameCase{"Turntable", "./kep.bed -m WAVE --pose 4 --turntable=12 --background transparent -o",
                              "./kep.bed -m WAVE --pose 4 --turntable=12", 640, 480, false}),
    [](const testing::TestParamInfo<FrameCase> &info) { return std::string(info.param.name); });

// The default cells keep every pose of the demo within about 2000 pixels
// across; a view option given keeps the view the options make.
TEST(Framing, DefaultSheetSizeAndViewOptionsKeepTheirView)
{
    const std::string dir = test_dir(), demo = BUILD_DIR "/demo/";
    Outcome run = render(demo, "./kep.bed --sheet-all -o " + dir + "all.png");
    ASSERT_EQ(run.status, 0) << run.err;
    Image all;
    ASSERT_TRUE(png_load(dir + "all.png", &all));
    EXPECT_LE(all.width, 2000);

    for (const char *view : {"--zoom 0", "-k", "--turn z=0", "--pan 0,0", "--keys Home"}) {
        run = render(demo, std::string("./kep.bed -m WAVE --sheet --size 160x120 --columns 4 ") + view + " -o " + dir +
                               "sheet.png");
        ASSERT_EQ(run.status, 0) << run.err;
        run = render(demo, std::string("./kep.bed -m WAVE --pose 5 --size 160x120 ") + view + " -o " + dir + "one.png");
        ASSERT_EQ(run.status, 0) << run.err;
        Image sheet, one;
        ASSERT_TRUE(png_load(dir + "sheet.png", &sheet));
        ASSERT_TRUE(png_load(dir + "one.png", &one));
        // Pose 5 is the second row's second cell; the label strip aside.
        EXPECT_EQ(rgb_differences(sheet, one, 160, 120 + 12, 0, 12, 160, 108), 0) << view;
    }
}

} // namespace

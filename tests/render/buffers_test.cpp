// The buffers back-end against the display lists: every pose of every
// motion of the demo and of the stress character, each layer, both
// filters and both alpha modes, drawn by the renderer's library through
// both back-ends and compared pixel by pixel: the lists in a desktop
// context, the buffers in a desktop OpenGL 2 context and in an OpenGL ES 2
// one. On Mesa's software rasteriser every pixel is the lists' own (the
// figures each case prints say how many differ and by how much).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "tests/fixture.h"
#include "tests/render/render_run.h"
#include "tools/render/offscreen.h"
#include "tools/render/render_scene.h"

struct BuffersCase {
    const char *name;
    const char *layers; // s shape, k skeleton, o axes
    bool linear, alpha;
};

// Every pose of every motion on one sheet, through back_end.
static void sheet(const std::string &bed, const BuffersCase &c, bool es2, SceneBackEnd back_end, Picture *out)
{
    RenderJob options;
    options.viewer.bed_path = strdup(bed.c_str());
    options.mode = MODE_SHEET_ALL;
    options.width = 200, options.height = 150;
    options.framed = true;
    options.show_shape = strchr(c.layers, 's') != nullptr;
    options.show_skeleton = strchr(c.layers, 'k') != nullptr;
    options.show_orts = strchr(c.layers, 'o') != nullptr;
    options.linear_filter = c.linear;
    options.alpha_test = c.alpha;
    Offscreen offscreen;
    std::string error;
    ASSERT_TRUE(offscreen_open_api(&offscreen, options.width, options.height, es2, &error)) << error;
    const char *version = (const char *)glGetString(GL_VERSION);
    ASSERT_EQ(strncmp(version, "OpenGL ES", 9) == 0, es2) << version;
    Render render;
    render.back_end = back_end;
    render_load(&render, &options);
    render_setup(&render);
    ASSERT_TRUE(render_sheet(&render, out, &error)) << error;
    render_end(&render);
    offscreen_close(&offscreen);
    free(options.viewer.bed_path);
    options.viewer.bed_path = nullptr;
}

struct Difference {
    long pixels = 0;
    int channel = 0;
};

static Difference difference(const Picture &a, const Picture &b)
{
    Difference d;
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        int most = 0;
        for (int k = 0; k < 4; k++) most = std::max(most, abs((int)a.rgba[i + k] - (int)b.rgba[i + k]));
        d.pixels += most > 0;
        d.channel = std::max(d.channel, most);
    }
    return d;
}

class Buffers : public testing::TestWithParam<BuffersCase> {};

static void compare(const std::string &bed, const BuffersCase &c, bool es2)
{
    Picture lists, buffers;
    sheet(bed, c, false, DRAW_LISTS, &lists);
    sheet(bed, c, es2, DRAW_BUFFERS, &buffers);
    ASSERT_EQ(lists.width, buffers.width);
    ASSERT_EQ(lists.rgba.size(), buffers.rgba.size());
    long lit = 0;
    for (size_t i = 0; i < lists.rgba.size(); i += 4) lit += (lists.rgba[i] | lists.rgba[i + 1] | lists.rgba[i + 2]) != 0;
    EXPECT_GT(lit, 1000) << "the sheet shows the figure";
    const Difference d = difference(lists, buffers);
    printf("%s %s%s: %ld of %zu pixels differ, by at most %d\n", bed.c_str(), c.name, es2 ? " (ES2)" : "", d.pixels,
           lists.rgba.size() / 4, d.channel);
    EXPECT_EQ(d.pixels, 0);
}

TEST_P(Buffers, DemoEveryPoseEqualsTheLists)
{
    compare(BUILD_DIR "/demo/kep.bed", GetParam(), false);
    compare(BUILD_DIR "/demo/kep.bed", GetParam(), true);
}

// 100,000 triangles over many chunks of 16-bit indices.
TEST(Buffers, StressEveryPoseEqualsTheLists)
{
    const std::string dir = test_dir();
    ASSERT_EQ(run_in(dir, TALVO_DEMO_CHARACTER " --stress 100000 stress").status, 0);
    for (const BuffersCase &c : {BuffersCase{"stress_shape", "s", false, false},
                                 BuffersCase{"stress_layers_linear_alpha", "sko", true, true}}) {
        compare(dir + "stress/kep.bed", c, false);
        compare(dir + "stress/kep.bed", c, true);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Back, Buffers,
    testing::Values(BuffersCase{"shape", "s", false, false}, BuffersCase{"shape_linear", "s", true, false},
                    BuffersCase{"shape_alpha", "s", false, true}, BuffersCase{"shape_linear_alpha", "s", true, true},
                    BuffersCase{"skeleton", "k", false, false}, BuffersCase{"axes", "o", false, false},
                    BuffersCase{"all_layers_alpha", "sko", false, true}),
    [](const testing::TestParamInfo<BuffersCase> &info) { return std::string(info.param.name); });

// The viewer in its window: --draw buffers shows the pictures of the
// default's lists after the same keys (layers, alpha, filter, steps, view).
TEST(Buffers, ViewerDrawBuffersShowsTheListsPictures)
{
    const std::string dir = test_dir();
    const char *keys = "s o a f f f f f f f Up 0 b f f";
    Image lists, buffers;
    const std::string bed = BUILD_DIR "/demo/kep.bed -m WAVE";
    ASSERT_TRUE(viewer_shot(dir, bed, keys, &lists));
    ASSERT_TRUE(viewer_shot(dir, bed + " --draw buffers", keys, &buffers));
    long lit = 0;
    for (size_t i = 0; i < lists.rgba.size(); i += 4) lit += (lists.rgba[i] | lists.rgba[i + 1] | lists.rgba[i + 2]) != 0;
    EXPECT_GT(lit, 1000);
    // In the window's context linear filtering may round a texel's blend
    // one step apart between the two paths (measured: one pixel, by 1 in
    // red, of 307,200); nothing else may differ.
    long off = 0, far = 0;
    ASSERT_EQ(lists.rgba.size(), buffers.rgba.size());
    for (size_t i = 0; i < lists.rgba.size(); i += 4) {
        int most = 0;
        for (int k = 0; k < 3; k++) most = std::max(most, abs((int)lists.rgba[i + k] - (int)buffers.rgba[i + k]));
        off += most > 0;
        far += most > 1;
    }
    EXPECT_EQ(far, 0);
    EXPECT_LE(off, 16);
}

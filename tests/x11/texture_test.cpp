// The palette, the texture upload and the filter and alpha-test switches.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

#include "lib/palette.h"
#include "scene/scene.h"
#include "scene/texture.h"
#include "tests/x11/viewer_fixture.h"

// Checks the colour table, the power-of-two rounding and how a scene's indexed pictures become
// OpenGL textures. The first two tests start no viewer; the others run on a fixture that restarts
// it and hangs a hand-built shape with three small textures on its character. A test then calls
// texture_init or a toggle and reads the outcome back from the scene and from OpenGL, whose
// current context they share. Options and list entries have to be set before texture_init, which
// acts on them.
TEST(Palette, TellingRowsAndRange)
{
    const struct {
        int index;
        uint8_t rgb[3];
    } rows[] = {{0, {12, 12, 12}},    {1, {28, 20, 24}},    {2, {40, 28, 32}},    {127, {212, 252, 252}},
                {128, {12, 12, 12}},  {129, {16, 16, 16}},  {159, {252, 252, 252}}, {160, {48, 36, 28}},
                {192, {20, 48, 20}},  {224, {76, 24, 12}},  {254, {236, 252, 252}}, {255, {252, 12, 252}}};
    for (const auto &row : rows)
        for (int c = 0; c < 3; c++) EXPECT_EQ(palette_table[row.index][c], row.rgb[c]) << "index " << row.index;
    // Each component is a multiple of 4 from 3 * 4 = 12 to 63 * 4 = 252, so even the darkest entry
    // is not pure black.
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) {
            uint8_t v = palette_table[i][c];
            EXPECT_TRUE(v % 4 == 0 && v >= 12 && v <= 252) << "index " << i << " component " << c << ": " << (int)v;
        }
    // Starts at 129 because each entry is compared with the one before; the rows above pin 128,
    // the ramp's foot, to 12.
    for (int i = 129; i < 160; i++) {
        EXPECT_GT(palette_table[i][0], palette_table[i - 1][0]) << "grey ramp rises at " << i;
        EXPECT_TRUE(palette_table[i][0] == palette_table[i][1] && palette_table[i][1] == palette_table[i][2]);
    }
}

// Zero stays 0 and 1 gives 2; larger powers of two come back unchanged, and a value just past one
// goes to the next, as 65 to 128.
TEST(NextPow2, SmallestPowerOfTwoButNeverOne)
{
    const uint32_t cases[][2] = {{0, 0}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {64, 64}, {65, 128}, {32767, 32768}};
    for (const auto &c : cases) EXPECT_EQ(next_pow2(c[0]), c[1]) << c[0];
}

// Three textures: 1 x 1 of index 0; 20 x 10 with its left half index 1, its
// right half WHITE and texel (0, 0) transparent; 64 x 32 of index 2.
class Textures : public testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because it replaces the viewer: the transform saved and replaced below must
        // be the new scene's.
        viewer_restart();
        saved_retr = test_scene()->character->retr;
        one = {0};
        wide.assign(200, 159);
        for (int j = 0; j < 10; j++)
            for (int k = 0; k < 10; k++) wide[j * 20 + k] = 1;
        // Must follow the loop, which writes 1 to this texel too.
        wide[0] = 255;
        big.assign(64 * 32, 2);
        list[0] = {"one", 1, 1, one.data()};
        list[1] = {"wide", 20, 10, wide.data()};
        list[2] = {"big", 64, 32, big.data()};
        real = Real{};
        real.TextureCount = 3;
        real.TextureList = list;
        shape = RealTransform{};
        shape.real = &real;
        shape.Palette = palette_table;
        // The scene now reaches the vectors through shape, real and list, so a test changes what
        // it sees by editing those members.
        test_scene()->character->retr = &shape;
    }
    void TearDown() override
    {
        // The viewer outlives the fixture, so its scene must not go on pointing at shape, which
        // dies with the test object.
        test_scene()->character->retr = saved_retr;
        test_options()->scale_textures = false;
    }

    // Texture i as uploaded: its size and RGBA texels.
    std::vector<uint8_t> texels(int i, int *width, int *height)
    {
        glBindTexture(GL_TEXTURE_2D, test_scene()->texture_names[i]);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, height);
        std::vector<uint8_t> out((size_t)*width * *height * 4);
        // Rows are packed without gaps, which gives the (y * width + x) * 4 offsets that texel_is
        // computes.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }

    RealTransform *saved_retr;
    std::vector<uint8_t> one, wide, big;
    Texture list[3];
    Real real;
    RealTransform shape;
};

// The point must lie inside the picture. The first component that differs fails the check, but the
// message shows all four.
static testing::AssertionResult texel_is(const std::vector<uint8_t> &texels, int width, int x, int y,
                                         std::vector<int> rgba)
{
    const uint8_t *t = &texels[((size_t)y * width + x) * 4];
    for (int c = 0; c < 4; c++)
        if (t[c] != rgba[c])
            return testing::AssertionFailure() << "texel (" << x << ", " << y << ") is (" << (int)t[0] << ", "
                                               << (int)t[1] << ", " << (int)t[2] << ", " << (int)t[3] << ")";
    return testing::AssertionSuccess();
}

// Not for index 255, whose texels are uploaded as four zeros.
static std::vector<int> opaque(int index)
{
    return {palette_table[index][0], palette_table[index][1], palette_table[index][2], 255};
}

// The padding's alpha of 128 tells it apart from both opaque and transparent texels.
static const std::vector<int> GREY = {128, 128, 128, 128};

TEST_F(Textures, PaddedToPowersOfTwo)
{
    texture_init(test_scene());
    int w, h;
    std::vector<uint8_t> t = texels(0, &w, &h);
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 2);
    // Index 0 is an ordinary opaque colour. The 1 x 1 picture grows to 2 x 2, so the other three
    // texels are padding.
    EXPECT_TRUE(texel_is(t, w, 0, 0, {12, 12, 12, 255}));
    EXPECT_TRUE(texel_is(t, w, 1, 0, GREY));
    EXPECT_TRUE(texel_is(t, w, 0, 1, GREY));
    EXPECT_TRUE(texel_is(t, w, 1, 1, GREY));

    t = texels(1, &w, &h);
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 16);
    EXPECT_TRUE(texel_is(t, w, 0, 0, {0, 0, 0, 0})) << "index 255 is transparent";
    // These points sit on both sides of each edge: columns 9 and 10 where the halves meet, then
    // column 20 and row 10, where the padding begins.
    EXPECT_TRUE(texel_is(t, w, 9, 9, opaque(1)));
    EXPECT_TRUE(texel_is(t, w, 10, 0, opaque(159)));
    EXPECT_TRUE(texel_is(t, w, 19, 9, opaque(159)));
    EXPECT_TRUE(texel_is(t, w, 20, 0, GREY));
    EXPECT_TRUE(texel_is(t, w, 0, 10, GREY));
    EXPECT_TRUE(texel_is(t, w, 31, 15, GREY));

    t = texels(2, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    EXPECT_TRUE(texel_is(t, w, 63, 31, opaque(2)));

    // Without scaling the scene records the padded sizes, 32 x 16 for the 20 x 10 picture.
    const uint32_t sizes[3][2] = {{2, 2}, {32, 16}, {64, 32}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(test_scene()->texture_sizes[i].width, sizes[i][0]) << i;
        EXPECT_EQ(test_scene()->texture_sizes[i].height, sizes[i][1]) << i;
    }
}

TEST_F(Textures, ScaledToFillWithOption)
{
    test_options()->scale_textures = true;
    texture_init(test_scene());
    int w, h;
    std::vector<uint8_t> t = texels(1, &w, &h);
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 16);
    // The halves stretch over the whole texture (only the last row and column
    // take in some of the padding as the scaler filters).
    EXPECT_TRUE(texel_is(t, w, 2, 12, opaque(1)));
    // Both axes stretch by 1.6, so the halves meet at column 16. Padded instead of scaled, all
    // three points would be grey, as each lies past column 19 or row 9.
    EXPECT_TRUE(texel_is(t, w, 28, 13, opaque(159)));
    EXPECT_TRUE(texel_is(t, w, 25, 2, opaque(159)));

    // With scaling the scene records the source sizes, although the texture itself is still 32 x
    // 16.
    const uint32_t sizes[3][2] = {{1, 1}, {20, 10}, {64, 32}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(test_scene()->texture_sizes[i].width, sizes[i][0]) << i;
        EXPECT_EQ(test_scene()->texture_sizes[i].height, sizes[i][1]) << i;
    }
    t = texels(2, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_TRUE(texel_is(t, w, 0, 0, opaque(2)));
}

TEST_F(Textures, SideBelowOneGivesGreyTexture)
{
    // One zero side is enough: the height stays 10, yet both the texture and its recorded size
    // become 2 x 2.
    list[1].width = 0;
    texture_init(test_scene());
    int w, h;
    std::vector<uint8_t> t = texels(1, &w, &h);
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 2);
    EXPECT_TRUE(texel_is(t, w, 0, 0, GREY));
    EXPECT_EQ(test_scene()->texture_sizes[1].width, 2u);
    EXPECT_EQ(test_scene()->texture_sizes[1].height, 2u);
}

TEST_F(Textures, FilterToggleReachesEveryTexture)
{
    texture_init(test_scene());
    for (GLenum expected : {GL_LINEAR, GL_NEAREST}) {
        toggle_filter(test_scene());
        EXPECT_EQ(test_scene()->texture_filter, expected);
        for (int i = 0; i < 3; i++) {
            GLint min_filter, mag_filter;
            glBindTexture(GL_TEXTURE_2D, test_scene()->texture_names[i]);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
            EXPECT_EQ((GLenum)min_filter, expected) << i;
            EXPECT_EQ((GLenum)mag_filter, expected) << i;
        }
    }
    // The loop ended on GL_NEAREST, so one more flip has to give GL_LINEAR.
    real.TextureCount = 0;
    toggle_filter(test_scene());
    EXPECT_EQ(test_scene()->texture_filter, (GLenum)GL_LINEAR) << "without textures only the setting flips";
}

TEST_F(Textures, AlphaTestToggle)
{
    // viewer_restart turned the alpha test off, so the first toggle enables it and the second
    // leaves the shared context as it was.
    toggle_alpha_test();
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    GLint function;
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &function);
    EXPECT_EQ((GLenum)function, (GLenum)GL_NOTEQUAL);
    toggle_alpha_test();
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
}

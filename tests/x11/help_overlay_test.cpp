// The help overlay is drawn from a texture of its letters, built at each
// reshape: the same pixels as replaying the text itself, at any window
// size (one that is a power of two fills its texture to the edge).
#include <gtest/gtest.h>

#include <string>

#include "player/overlay.h"
#include "scene/scene.h"
#include "tests/x11/viewer_fixture.h"

TEST(HelpOverlay, TextureGivesTheTextsOwnPixels)
{
    const struct {
        int width, height;
    } sizes[] = {{640, 480}, {512, 256}, {301, 203}, {64, 30}};
    for (const auto &size : sizes) {
        Viewer *viewer = viewer_restart();
        overlay_reshape(viewer, size.width, size.height);
        Scene *scene = test_scene();
        EXPECT_TRUE(scene->help_image) << size.width << "x" << size.height;
        scene->layers.help = true;
        std::vector<uint8_t> from_texture = scene_pixels();
        scene->help_image = false;
        std::vector<uint8_t> from_text = scene_pixels();
        scene->layers.help = false;
        std::vector<uint8_t> without = scene_pixels();
        EXPECT_TRUE(from_texture == from_text) << size.width << "x" << size.height;
        EXPECT_FALSE(from_texture == without) << size.width << "x" << size.height << ": no help drawn";
    }
}

// The help text the window shows (key h), as the viewer has always printed it.
TEST(FixedTexts, HelpTextLines)
{
    const char *expected[] = {
        "keys: ",
        "  esc exits",
        "  0, 9 zoom out/in",
        "  arrow keys rotate",
        "  z, x rotate",
        "  m toggle shape ",
        "  s toggle skeleton ",
        "  o toggle orts",
        "  n next motion",
        "  f step motion ",
        "  p toggle play motion while idle",
        "  a toggle transparency via ALPHA_TEST (very slow in software)",
        "  b toggle texture filtering NEAREST, LINEAR",
        "  w produce screenshot sshot.tga ",
        "  h toggle help screen",
        "",
        "arguments:",
        "        [character.bed] [-i num] [-m str] [-n] [-v] [-s]",
        "        -i num slerp steps (default 5)",
        "        -m str motion name (root is universaly accepted)",
        "        -n print motion names",
        "        -v be verbose ",
        "        -s scale textures",
        "        defaults: kep.bed 5 STAND_2(scratch belly) no no no",
        "",
    };
    std::string text = help_text;
    size_t at = 0;
    for (const char *line : expected) {
        size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(text.substr(at, end - at), line);
        at = end + 1;
    }
    EXPECT_LT(at, text.size()) << "a closing paragraph follows";
    EXPECT_EQ(text.back(), '\n');
}

// The help overlay is drawn from a texture of its letters, built at each
// reshape: the same pixels as replaying the text itself, at any window
// size (one that is a power of two fills its texture to the edge).
#include <gtest/gtest.h>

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

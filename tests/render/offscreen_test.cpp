// The offscreen context's read-back, which the benchmarks and the fuzz
// target take their pictures with: every pixel where it was drawn, the top
// row first.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

#include "tools/render/offscreen.h"

TEST(Offscreen, ReadBackIsTopRowFirstPixelForPixel)
{
    const int width = 7, height = 5;
    Offscreen offscreen;
    std::string error;
    ASSERT_TRUE(offscreen_open(&offscreen, width, height, &error)) << error;
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Red in the top left 3 x 2 pixels (OpenGL counts rows from the bottom).
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, height - 2, 3, 2);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    std::vector<uint8_t> rgba((size_t)width * height * 4, 7);
    offscreen_read(&offscreen, rgba.data());
    offscreen_close(&offscreen);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t *p = &rgba[((size_t)y * width + x) * 4];
            bool red = x < 3 && y < 2;
            EXPECT_TRUE(p[0] == (red ? 255 : 0) && p[1] == 0 && p[2] == (red ? 0 : 255) && p[3] == 255)
                << "pixel " << x << "," << y;
        }
}

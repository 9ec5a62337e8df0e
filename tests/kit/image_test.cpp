// The picture files: what is written reads back as it was.
#include <png.h>
#include <string.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixture.h"
#include "tools/kit/image.h"
#include "tools/kit/whole.h"

namespace {

// Samples that fill every value and differ from row to row and pixel to pixel.
std::vector<uint8_t> pattern(int width, int height, int channels)
{
    // The cast on the first factor makes the whole product size_t rather than int.
    std::vector<uint8_t> bytes((size_t)width * height * channels);
    // With 5 pixels of 3 channels, the first pixel is 0, 57, 114 and the three rows begin with 0,
    // 106 and 212, so swapped channels or a flipped picture cannot pass unseen. The cast wraps
    // larger sums at 256.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (uint8_t)(i * 7 + i / 13 + (i % channels) * 50);
    return bytes;
}

// Returns the path so that the call can stand inside a reader's argument list. A failed write is
// recorded with its reason, but the path is returned all the same.
std::string written(const std::string &name, const std::vector<uint8_t> &bytes)
{
    std::string path = fixture_dir() + name;
    int error = 0;
    EXPECT_TRUE(whole_write_file(path, bytes.data(), bytes.size(), &error)) << whole_reason(error);
    return path;
}

} // namespace

// Encodes to memory, writes the bytes to a file and reads them back, with and without alpha and in
// both row orders.
TEST(ImageFiles, PngRoundTrips)
{
    const int width = 5, height = 3;
    struct Case {
        int channels;
        bool bottom_first;
        PixelOrder order;
    } cases[] = {{3, false, PIXELS_RGB}, {4, false, PIXELS_RGBA}, {3, true, PIXELS_RGB}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + (c.bottom_first ? " bottom first" : " top first"));
        std::vector<uint8_t> pixels = pattern(width, height, c.channels);
        // Signed, because the bottom-first case negates it.
        ptrdiff_t stride = (ptrdiff_t)width * c.channels;
        PixelRows rows = {pixels.data(), width, height, c.channels, stride};
        // The top row of the picture is then the last in memory: for 5 x 3 RGB the rows start at
        // byte 30 and step by -15. Reading back with the same bottom_first restores the memory
        // order, so back equals pixels in every case.
        if (c.bottom_first) rows = {pixels.data() + (height - 1) * stride, width, height, c.channels, -stride};
        std::vector<uint8_t> png;
        ASSERT_TRUE(png_encode(rows, false, &png));
        int w = 0, h = 0, stored = 0;
        std::vector<uint8_t> back;
        std::string error;
        ASSERT_TRUE(png_read(written("round.png", png), c.order, c.bottom_first, &w, &h, &back, &error, &stored))
            << error;
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        // The channel count found in the file itself: alpha must be stored for RGBA and not added
        // to RGB.
        EXPECT_EQ(stored, c.channels);
        EXPECT_EQ(back, pixels);
    }
    std::string error;
    Picture picture;
    // A file that is no PNG must be refused with a message that names it.
    EXPECT_FALSE(png_read_picture(fixture_text("not.png", "not a picture"), &picture, &error));
    EXPECT_NE(error.find("not.png"), std::string::npos) << error;
}

// The screenshots' PNG, marked sRGB, is byte for byte what libpng's own
// simple writer makes of the same rows, as the viewer's W and tga2png wrote
// them before they shared this encoder.
TEST(ImageFiles, SrgbPngAsLibpngWritesIt)
{
    const int width = 64, height = 48;
    std::vector<uint8_t> pixels = pattern(width, height, 3);
    const ptrdiff_t stride = width * 3;
    std::vector<uint8_t> ours;
    // The encoder is given the address of the top row, the last in memory at 47 * 192 = 9024, with
    // a negative stride. libpng below takes the start of the buffer with the same negative stride
    // and finds the top row itself.
    ASSERT_TRUE(png_encode(PixelRows{pixels.data() + (height - 1) * stride, width, height, 3, -stride}, true, &ours));

    png_image image;
    // libpng's simple interface wants the structure cleared and its version set before the first
    // call.
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no buffer the call only reports the size needed; the second call writes, and size then
    // holds the bytes used.
    ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), -(png_int_32)stride, nullptr));
    std::vector<uint8_t> theirs(size);
    ASSERT_TRUE(png_image_write_to_memory(&image, theirs.data(), &size, 0, pixels.data(), -(png_int_32)stride, nullptr));
    theirs.resize(size);
    EXPECT_EQ(ours, theirs);
}

TEST(ImageFiles, TgaRoundTrips)
{
    const int width = 3, height = 2;
    std::vector<uint8_t> bottom_first = pattern(width, height, 3), tga;
    tga_encode(bottom_first.data(), width, height, &tga);
    // An 18-byte header and 3 * 2 * 3 = 18 bytes of pixels, with no row padding and nothing after
    // them. The header bytes checked next say uncompressed true colour, 24 bits a pixel, and rows
    // stored from the bottom up.
    ASSERT_EQ(tga.size(), 18u + width * height * 3);
    EXPECT_EQ(tga[2], 2);
    EXPECT_EQ(tga[16], 24);
    EXPECT_EQ(tga[17], 0);
    RgbImage image;
    std::string error;
    ASSERT_TRUE(tga_read(written("round.tga", tga), &image, &error)) << error;
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    // Read top row first: the encoder's last row.
    for (int y = 0; y < height; y++)
        EXPECT_EQ(0, memcmp(&image.rgb[(size_t)y * width * 3], &bottom_first[(size_t)(height - 1 - y) * width * 3],
                            (size_t)width * 3))
            << "row " << y;
}

// Frames over an opaque background (the second only its changed rectangle),
// then over a transparent one, read back as shown, with their delays.
TEST(ImageFiles, GifRoundTrips)
{
    const int width = 6, height = 4;
    Picture first, second;
    first.width = second.width = width;
    first.height = second.height = height;
    first.rgba.assign((size_t)width * height * 4, 255);
    // The 24 pixels get 24 different reds over full green and blue, few enough colours for a GIF
    // palette of 256, so an exact comparison is fair.
    for (size_t i = 0; i < first.rgba.size(); i += 4) first.rgba[i] = (uint8_t)(i * 3);
    second = first;
    // The pixel at column 3 of row 2, byte 60, is the only one that differs between the two opaque
    // frames.
    uint8_t *changed = &second.rgba[((size_t)2 * width + 3) * 4];
    changed[0] = 1, changed[1] = 2, changed[2] = 3;
    Picture clear = first;
    // Clears the alpha of every other pixel, columns 0, 2 and 4 of each row. These were opaque in
    // the first frame, so the old picture must not show through them.
    for (size_t i = 3; i < clear.rgba.size(); i += 8) clear.rgba[i] = 0;

    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        std::string path = fixture_dir() + "round.gif";
        FILE *file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        GifWriter *gif = gif_begin(file, width, height);
        ASSERT_NE(gif, nullptr);
        const Picture &last = transparent ? clear : second;
        EXPECT_TRUE(gif_frame(gif, first, 4, transparent));
        EXPECT_TRUE(gif_frame(gif, last, 7, transparent));
        EXPECT_TRUE(gif_end(gif));
        // Closed before reading, so that buffered bytes are in the file; gif_end leaves the
        // closing to the caller.
        fclose(file);
        std::vector<Picture> frames;
        std::vector<int> delays;
        ASSERT_TRUE(gif_read(path, &frames, &delays));
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(delays, (std::vector<int>{4, 7}));
        EXPECT_EQ(frames[0].rgba, first.rgba);
        // A transparent pixel reads as (0, 0, 0, 0).
        Picture expected = last;
        // The colour under a clear pixel is lost: the first one goes in as (0, 255, 255, 0) and is
        // expected back as zeros. In the opaque case nothing changes here.
        for (size_t i = 0; i < expected.rgba.size(); i += 4)
            if (expected.rgba[i + 3] < 128) memset(&expected.rgba[i], 0, 4);
        EXPECT_EQ(frames[1].rgba, expected.rgba);
    }
}

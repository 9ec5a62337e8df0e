// Picture files and labels.
#include "tools/render/picture.h"

#include <gif_lib.h>
#include <png.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <unordered_map>

// Turns RGBA pictures into PNG or animated GIF data on an open FILE, and draws text into such
// pictures. png_encode does its work in one call, while a GIF goes through gif_begin, gif_frame
// for each picture and gif_end, which share a GifWriter holding the giflib handle, an index buffer
// and the last frame. gif_frame compares against that last frame to store only what changed, then
// picks exact colours or a fixed cube. label_draw changes the pixels in place, so labels must be
// drawn before the picture is encoded. The FILE is not closed here.
bool png_encode(FILE *file, const Picture &picture, bool alpha)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> rgb;
    // libpng reports an error in the calls below by jumping back to this setjmp, so this branch
    // cleans up after those as well as after a missing info struct. rgb is declared above it so
    // that a jump doesn't leave its scope and its memory is still released on return.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)picture.width, (png_uint_32)picture.height, 8,
                 alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    size_t pixels = (size_t)picture.width * picture.height;
    const uint8_t *data = picture.rgba.data();
    int channels = 4;
    // The RGB colour type expects three bytes a pixel, so the alpha bytes are squeezed out first:
    // pixel 2 moves from bytes 8 to 10 to bytes 6 to 8.
    if (!alpha) {
        rgb.resize(pixels * 3);
        for (size_t i = 0; i < pixels; i++) memcpy(&rgb[i * 3], &data[i * 4], 3);
        data = rgb.data();
        channels = 3;
    }
    for (int y = 0; y < picture.height; y++)
        png_write_row(png, (png_const_bytep)(data + (size_t)y * picture.width * channels));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The state of one GIF between gif_begin, which allocates it, and gif_end, which deletes it.
struct GifWriter {
    GifFileType *gif;
    int width, height;
    // The colour indices of the current rectangle, packed row after row from the start. Sized once
    // for a whole frame, so a smaller rectangle fits too.
    std::vector<GifPixelType> indices;
    std::vector<uint8_t> previous; // the last frame's RGBA, empty before the first
};

// giflib's write callback; UserData is the FILE given to EGifOpen. It returns the bytes really
// written, so that giflib can see a short write as an error.
static int gif_output(GifFileType *gif, const GifByteType *bytes, int length)
{
    return (int)fwrite(bytes, 1, (size_t)length, (FILE *)gif->UserData);
}

GifWriter *gif_begin(FILE *file, int width, int height)
{
    int error = 0;
    GifFileType *gif = EGifOpen(file, gif_output, &error);
    if (!gif) return nullptr;
    // Must come before the screen descriptor, because giflib writes the version header along with
    // it.
    EGifSetGifVersion(gif, true);
    // No global colour table is given, as gif_frame attaches one to each image.
    if (EGifPutScreenDesc(gif, width, height, 8, 0, nullptr) == GIF_ERROR) {
        EGifCloseFile(gif, &error);
        return nullptr;
    }
    // The application extension that makes viewers loop the frames.
    static const GifByteType loop_name[] = "NETSCAPE2.0";
    static const GifByteType loop_forever[] = {1, 0, 0};
    // The length 11 leaves out the terminating zero of loop_name. In the second block, 1 is the
    // sub-block number and the two zeros are the loop count, where 0 means without end.
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 11, loop_name) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 3, loop_forever) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR) {
        EGifCloseFile(gif, &error);
        return nullptr;
    }
    GifWriter *writer = new GifWriter{gif, width, height, {}, {}};
    writer->indices.resize((size_t)width * height);
    return writer;
}

// Packs the colour as 0xRRGGBB without alpha, so pixels that differ only in alpha share one table
// entry.
static uint32_t rgb_key(const uint8_t *p)
{
    return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

// The cube's levels: 6 of red and blue, 7 of green (the eye's most sensitive).
static int cube_level(uint8_t value, int levels)
{
    // Rounds to the nearest level: with 6 levels, 25 gives 252 / 255 = 0, 26 gives 257 / 255 = 1
    // and 255 gives 5.
    return (value * (levels - 1) + 127) / 255;
}

// The smallest rectangle holding every pixel that differs from the last
// frame (the whole frame for the first); 1 x 1 when none does.
struct Rect {
    int left, top, width, height;
};

// Grows a box around the differing pixels, starting from an inside-out one. Changes at (3, 2) and
// (5, 7) give left 3, top 2, width 3, height 6. The frame must have the writer's size, since both
// buffers are indexed with it.
static Rect changed_rect(const GifWriter *writer, const Picture &frame)
{
    Rect whole = {0, 0, writer->width, writer->height};
    if (writer->previous.empty()) return whole;
    int x0 = writer->width, y0 = writer->height, x1 = -1, y1 = -1;
    for (int y = 0; y < writer->height; y++) {
        const uint8_t *a = &frame.rgba[(size_t)y * writer->width * 4];
        const uint8_t *b = &writer->previous[(size_t)y * writer->width * 4];
        // Equal rows are skipped whole, so a row that gets past this has a differing pixel and may
        // move y0 and y1 without a further test.
        if (!memcmp(a, b, (size_t)writer->width * 4)) continue;
        for (int x = 0; x < writer->width; x++) {
            if (memcmp(a + x * 4, b + x * 4, 4)) {
                if (x < x0) x0 = x;
                if (x > x1) x1 = x;
            }
        }
        if (y < y0) y0 = y;
        y1 = y;
    }
    // x1 is still -1 when no pixel differed; the single pixel gives the frame an image to carry
    // its delay.
    if (x1 < 0) return Rect{0, 0, 1, 1};
    return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Works in passes over the rectangle: collect the colours, fall back to the cube if there are too
// many, turn pixels into indices, then write the control block, image descriptor and lines.
bool gif_frame(GifWriter *writer, const Picture &frame, int delay_centiseconds, bool transparent)
{
    // Index 255 is kept for the transparent pixels.
    const int TRANSPARENT_INDEX = 255;
    // Over an opaque background a frame is only what changed, drawn over
    // the last one; a transparent one must clear what the last one drew.
    Rect rect = transparent ? Rect{0, 0, writer->width, writer->height} : changed_rect(writer, frame);
    size_t count = (size_t)rect.width * rect.height;
    // Maps a running index in the rectangle to its pixel in the whole frame: with left 3, top 2
    // and width 3, index 4 is column 4 of row 3.
    auto pixel = [&](size_t i) {
        return &frame.rgba[(((size_t)rect.top + i / rect.width) * writer->width + rect.left + i % rect.width) * 4];
    };
    std::unordered_map<uint32_t, int> colours;
    GifColorType table[256];
    // Entries that no colour fills stay black, among them the transparent index.
    memset(table, 0, sizeof table);
    bool exact = true;
    for (size_t i = 0; i < count && exact; i++) {
        const uint8_t *p = pixel(i);
        if (transparent && p[3] < 128) continue;
        uint32_t key = rgb_key(p);
        if (colours.count(key)) continue;
        // Colours take indices 0 to 254, so the 256th distinct one ends the exact attempt. The
        // limit is the same for opaque frames.
        if (colours.size() == 255) {
            exact = false;
            break;
        }
        int index = (int)colours.size();
        colours[key] = index;
        table[index] = GifColorType{p[0], p[1], p[2]};
    }
    if (!exact) {
        // Overwrites the entries collected so far with the cube's 252 colours, indices 0 to 251.
        // The order has to match the index formula below: (255, 128, 0) has levels 5, 3 and 0, so
        // index (5 * 7 + 3) * 6 + 0 = 228, which holds (255, 127, 0).
        for (int r = 0; r < 6; r++)
            for (int g = 0; g < 7; g++)
                for (int b = 0; b < 6; b++)
                    table[(r * 7 + g) * 6 + b] =
                        GifColorType{(GifByteType)(r * 255 / 5), (GifByteType)(g * 255 / 6), (GifByteType)(b * 255 / 5)};
    }
    // When exact is still true, each opaque pixel was entered above, so the lookup in colours
    // finds its key and adds nothing.
    for (size_t i = 0; i < count; i++) {
        const uint8_t *p = pixel(i);
        if (transparent && p[3] < 128)
            writer->indices[i] = TRANSPARENT_INDEX;
        else if (exact)
            writer->indices[i] = (GifPixelType)colours[rgb_key(p)];
        else
            writer->indices[i] = (GifPixelType)((cube_level(p[0], 6) * 7 + cube_level(p[1], 7)) * 6 + cube_level(p[2], 6));
    }

    GraphicsControlBlock control;
    // Clearing to the background lets a transparent frame replace the last one; leaving it in
    // place is what makes a partial rectangle enough.
    control.DisposalMode = transparent ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delay_centiseconds;
    control.TransparentColor = transparent ? TRANSPARENT_INDEX : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    size_t length = EGifGCBToExtension(&control, extension);
    // giflib accepts only a power of two as the number of colours, so the full 256 are passed
    // however few are used.
    ColorMapObject *map = GifMakeMapObject(256, table);
    if (!map) return false;
    bool ok = EGifPutExtension(writer->gif, GRAPHICS_EXT_FUNC_CODE, (int)length, extension) != GIF_ERROR &&
              EGifPutImageDesc(writer->gif, rect.left, rect.top, rect.width, rect.height, false, map) != GIF_ERROR;
    // Lines are rect.width apart in indices, not the frame's width. The first failure stops the
    // loop, and the map is still freed.
    for (int y = 0; ok && y < rect.height; y++)
        ok = EGifPutLine(writer->gif, &writer->indices[(size_t)y * rect.width], rect.width) != GIF_ERROR;
    GifFreeMapObject(map);
    // The whole frame is kept, not just the rectangle, because the next comparison covers all of
    // it.
    writer->previous = frame.rgba;
    return ok;
}

// Closing writes the GIF's trailer and can therefore fail. The writer is deleted either way and
// must not be used again.
bool gif_end(GifWriter *writer)
{
    int error = 0;
    bool ok = EGifCloseFile(writer->gif, &error) != GIF_ERROR;
    delete writer;
    return ok;
}

// 5 x 7 glyphs, one byte a row, bit 4 the leftmost pixel: every printable
// ASCII character but the lower-case letters, which are drawn as capitals.
struct Glyph {
    char c;
    uint8_t rows[7];
};

// glyph_of searches this from the start, so the order of the entries doesn't matter.
static const Glyph FONT[] = {
    {' ', {0, 0, 0, 0, 0, 0, 0}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'_', {0, 0, 0, 0, 0, 0, 0x1F}},
    {'-', {0, 0, 0, 0x1F, 0, 0, 0}},
    {'.', {0, 0, 0, 0, 0, 0x0C, 0x0C}},
    {':', {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0}},
    {'/', {0, 0x01, 0x02, 0x04, 0x08, 0x10, 0}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0, 0x04}},
    {'"', {0x0A, 0x0A, 0x0A, 0, 0, 0, 0}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'$', {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'&', {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}},
    {'\'', {0x0C, 0x04, 0x08, 0, 0, 0, 0}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'*', {0, 0x04, 0x15, 0x0E, 0x15, 0x04, 0}},
    {'+', {0, 0x04, 0x04, 0x1F, 0x04, 0x04, 0}},
    {',', {0, 0, 0, 0, 0x0C, 0x04, 0x08}},
    {';', {0, 0x0C, 0x0C, 0, 0x0C, 0x04, 0x08}},
    {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}},
    {'=', {0, 0, 0x1F, 0, 0x1F, 0, 0}},
    {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0, 0x04}},
    {'@', {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E}},
    {'[', {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}},
    {'\\', {0, 0x10, 0x08, 0x04, 0x02, 0x01, 0}},
    {']', {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}},
    {'^', {0x04, 0x0A, 0x11, 0, 0, 0, 0}},
    {'`', {0x08, 0x04, 0x02, 0, 0, 0, 0}},
    {'{', {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02}},
    {'|', {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'}', {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08}},
    {'~', {0, 0, 0x08, 0x15, 0x02, 0, 0}},
};
// Kept outside FONT and returned by glyph_of when the search finds nothing.
static const Glyph BOX = {'\0', {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F}};
// The advance is one more than the width, which leaves an empty column between characters.
static const int GLYPH_WIDTH = 5, GLYPH_HEIGHT = 7, GLYPH_ADVANCE = 6;

// Never returns null, so text_pass uses the result without a test.
static const Glyph *glyph_of(char c)
{
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    for (const Glyph &g : FONT)
        if (g.c == c) return &g;
    return &BOX;
}

// Draws one colour of the text, looping over output pixels and dividing by scale to find the font
// pixel. A scale of 0 draws nothing, as both loops are then empty.
static void text_pass(Picture *picture, int x, int y, const char *text, int scale, uint8_t value)
{
    for (const char *c = text; *c; c++, x += GLYPH_ADVANCE * scale) {
        const Glyph *g = glyph_of(*c);
        for (int row = 0; row < GLYPH_HEIGHT * scale; row++) {
            for (int col = 0; col < GLYPH_WIDTH * scale; col++) {
                // At scale 2, column 5 falls in font column 2 and tests bit 0x04. Unlit pixels are
                // skipped, so the picture shows through around the letters.
                if (!(g->rows[row / scale] & (0x10 >> (col / scale)))) continue;
                int px = x + col, py = y + row;
                // Tested for each pixel, so a letter partly over the edge keeps its visible part,
                // and x and y may be negative.
                if (px < 0 || py < 0 || px >= picture->width || py >= picture->height) continue;
                uint8_t *p = &picture->rgba[((size_t)py * picture->width + px) * 4];
                p[0] = p[1] = p[2] = value;
                // Made opaque so that the text also shows where the picture was transparent.
                p[3] = 255;
            }
        }
    }
}

// The shadow is drawn first, one font pixel right and down, so that the white text covers it where
// they overlap.
void label_draw(Picture *picture, int x, int y, const char *text, int scale)
{
    text_pass(picture, x + scale, y + scale, text, scale, 0);
    text_pass(picture, x, y, text, scale, 255);
}

int label_height(int scale)
{
    // The extra font pixel is the shadow's offset: at scale 2 the height is 16, 14 for the glyph
    // and 2 for the shadow.
    return (GLYPH_HEIGHT + 1) * scale;
}

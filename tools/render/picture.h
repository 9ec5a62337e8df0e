// Pictures in memory (RGBA, top row first) and their files: PNG through
// libpng, animated GIF through giflib (Debian's libpng has no APNG chunks),
// and the labels of a contact sheet in a small built-in font.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <vector>

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// An 8-bit PNG, RGB, or RGBA when alpha; false when libpng fails.
bool png_encode(FILE *file, const Picture &picture, bool alpha);

// An animated GIF that loops for ever; every frame the same size. Each frame
// gets its own colour table: its exact colours when there are at most 255,
// else the nearest of a 6 x 7 x 6 cube. Over an opaque background a frame
// after the first holds only the rectangle that changed. With transparent,
// pixels of alpha below 128 are the transparent index and every frame is
// whole. False when giflib fails.
struct GifWriter;
GifWriter *gif_begin(FILE *file, int width, int height);
bool gif_frame(GifWriter *gif, const Picture &frame, int delay_centiseconds, bool transparent);
bool gif_end(GifWriter *gif);

// Text in the 5 x 7 font, each font pixel scale x scale, white with a black
// shadow, its top-left corner at (x, y); lower-case letters are drawn as
// capitals, characters without a glyph as a box. Clipped to the picture.
void label_draw(Picture *picture, int x, int y, const char *text, int scale);
// The height of a line of the font at that scale, shadow included.
int label_height(int scale);

// The pictures of every program and test, and their files: PNG through
// libpng, animated GIF through giflib (Debian's libpng has no APNG chunks),
// uncompressed 24-bit TGA (the viewer's screenshot), and the labels drawn in
// a small built-in font (tools/kit/label.h).
//
// Pixels are 8 bits a sample. A PNG is written from rows of RGB or RGBA
// samples; with the sRGB mark (the screenshots, which show what a window
// showed) the file says its colours are sRGB.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

// An RGBA picture, top row first: what the renderer draws and the GIF
// frames are.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Rows of pixels to encode: channels 3 (RGB) or 4 (RGBA), each row stride
// bytes after the one above it (negative: the bottom row comes first in
// memory, as OpenGL reads a window), first the top row's first byte.
struct PixelRows {
    const uint8_t *top;
    int width, height, channels;
    ptrdiff_t stride;
};
// The rows of a picture's RGBA bytes.
PixelRows picture_rows(const Picture &picture);

// Encodes the rows as an 8-bit PNG, appended to out or written to file.
// False, with libpng's reason in error where one is given, when libpng
// fails (a size it does not take, no memory, a failed write).
bool png_encode(const PixelRows &rows, bool srgb, std::vector<uint8_t> *out, std::string *error = nullptr);
// The same with text chunks (tEXt, key and Latin-1 text) after the header,
// as the thumbnail cache's entries carry their source's URI and time.
struct PngText {
    std::string key, text;
};
bool png_encode_text(const PixelRows &rows, const std::vector<PngText> &texts, std::vector<uint8_t> *out,
                     std::string *error = nullptr);
bool png_write(FILE *file, const PixelRows &rows, bool srgb, std::string *error = nullptr);
// A picture as an 8-bit PNG, RGBA when alpha, else its RGB: what the
// renderer writes.
bool png_write_picture(FILE *file, const Picture &picture, bool alpha);

// What a read PNG is turned into: the samples' order, 8 bits each.
enum PixelOrder { PIXELS_RGB, PIXELS_RGBA, PIXELS_BGR };
// Reads a PNG file into pixels of that order, top row first (bottom row
// first with bottom_first), whatever the file stores; file_channels, when
// given, gets the samples a pixel of the file has (1 to 4). False with a
// reason when it cannot be read.
bool png_read(const std::string &path, PixelOrder order, bool bottom_first, int *width, int *height,
              std::vector<uint8_t> *pixels, std::string *error = nullptr, int *file_channels = nullptr);
// Reads a PNG as an RGBA picture.
bool png_read_picture(const std::string &path, Picture *picture, std::string *error = nullptr);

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
// Every frame of a GIF file as it is shown, composed over the ones before
// (cleared where a frame disposes to the background), with its delay in
// centiseconds. False when giflib cannot read it.
bool gif_read(const std::string &path, std::vector<Picture> *frames, std::vector<int> *delays);

// An RGB image, 3 bytes per pixel, top row first.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
// Reads an uncompressed true-colour 24-bit TGA (blue, green, red; bottom row
// first unless the descriptor says top first). False with a reason in error
// when the file is missing, of another kind or shorter than its header says.
bool tga_read(const std::string &path, RgbImage *image, std::string *error);
// The viewer's screenshot file: an uncompressed 24-bit TGA of red, green,
// blue pixels given bottom row first, as OpenGL reads a window.
//
//   offset  size  value
//   0       1     0               no image ID
//   1       1     0               no colour map
//   2       1     2               uncompressed true-colour
//   3..11         0               colour map and origin
//   12      2     width           little-endian, low 16 bits
//   14      2     height
//   16      1     24              bits per pixel
//   17      1     0               no alpha, first row at the bottom
//   18            blue, green, red per pixel, bottom row first, no row padding
void tga_encode(const uint8_t *rgb_bottom_first, int width, int height, std::vector<uint8_t> *out);

// Screenshot conversion: uncompressed 24-bit TGA in, PNG out.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// An RGB image, 3 bytes per pixel, top row first.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Reads an uncompressed true-colour 24-bit TGA (blue, green, red; bottom row
// first unless the descriptor says top first). False with a reason in error
// when the file is missing, of another kind or shorter than its header says.
bool tga_read(const std::string &path, RgbImage *image, std::string *error);
// Writes the image as an 8-bit RGB PNG; false with a reason in error.
bool png_write(const std::string &path, const RgbImage &image, std::string *error);

// Reading back the viewer's screenshots.
#include "tests/x11/tga.h"

#include <stdio.h>

// Loads a screenshot into memory and looks up single pixels by window position. screenshot_read
// takes in the whole file, compares its header with the one accepted form and copies the rows
// unchanged. The lookup does the conversion instead, turning the row order over and swapping blue
// and red.
Rgb Screenshot::at(int x, int y) const
{
    // A failed screenshot is an empty picture: a point outside reads as
    // magenta, which no test expects, rather than ending the whole binary.
    if (x < 0 || y < 0 || x >= width || y >= height) return Rgb{255, 0, 255};
    // In a picture 3 wide and 2 high, the point (0, 0) is in stored row 1, at byte 9.
    const uint8_t *p = &pixels[((size_t)(height - 1 - y) * width + x) * 3];
    return Rgb{p[2], p[1], p[0]};
}

bool screenshot_read(const std::string &path, Screenshot *picture, std::string *error)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) {
        *error = "can't open " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(file);
    if (bytes.size() < 18) {
        *error = "shorter than the header";
        return false;
    }
    const uint8_t fixed[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0};
    for (int i = 0; i < 18; i++) {
        // Bytes 12 to 15 hold the width and height, which vary.
        if (i >= 12 && i < 16) continue;
        if (bytes[i] != fixed[i]) {
            *error = "header byte " + std::to_string(i) + " is " + std::to_string(bytes[i]);
            return false;
        }
    }
    // Low byte first: 32 and 3 give 32 + 3 * 256 = 800.
    picture->width = bytes[12] | bytes[13] << 8;
    picture->height = bytes[14] | bytes[15] << 8;
    size_t expected = 18 + (size_t)picture->width * picture->height * 3;
    if (bytes.size() != expected) {
        *error = std::to_string(bytes.size()) + " bytes, not " + std::to_string(expected);
        return false;
    }
    picture->pixels.assign(bytes.begin() + 18, bytes.end());
    return true;
}

// Reading back the viewer's screenshots.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb &o) const { return !(*this == o); }
};

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // as stored: blue, green, red, bottom row first
    // x from the left, y from the top, as a person looks at the window;
    // outside the picture, magenta.
    Rgb at(int x, int y) const;
};

// Reads an uncompressed 24-bit TGA as the viewer writes it; false with a
// reason when the header's fixed fields or the length are not as expected.
bool screenshot_read(const std::string &path, Screenshot *picture, std::string *error);

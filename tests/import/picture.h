// A PNG written by talvo_render, read with libpng, and two of them held
// pixel against pixel.
#pragma once

#include <png.h>
#include <string.h>

#include <string>
#include <vector>

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

inline bool picture_load(const std::string &path, Picture *p)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    p->width = (int)image.width, p->height = (int)image.height;
    p->rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, p->rgb.data(), 0, nullptr) != 0;
}

// How two pictures of one size differ: the pixels that differ (the first
// of them), and the pixels lit in the first.
struct PictureDifference {
    size_t differing = 0, lit = 0, first = 0;
};

inline PictureDifference picture_compare(const Picture &a, const Picture &b)
{
    PictureDifference d;
    for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3) {
        bool differs = memcmp(&a.rgb[i], &b.rgb[i], 3) != 0;
        if (differs && !d.differing) d.first = i / 3;
        d.differing += differs;
        d.lit += a.rgb[i] || a.rgb[i + 1] || a.rgb[i + 2];
    }
    return d;
}

// Two pictures written by talvo_render held pixel against pixel.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "tools/kit/image.h"

inline bool picture_load(const std::string &path, RgbImage *p)
{
    return png_read(path, PIXELS_RGB, false, &p->width, &p->height, &p->rgb);
}

// How two pictures of one size differ: the pixels that differ (the first
// of them), and the pixels lit in the first.
struct PictureDifference {
    size_t differing = 0, lit = 0, first = 0;
};

inline PictureDifference picture_compare(const RgbImage &a, const RgbImage &b)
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

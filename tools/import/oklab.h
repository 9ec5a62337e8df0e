// Colours in OKLab, a perceptual space: equal distances there look about
// equally different, which distances between sRGB bytes do not (they make
// a yellow's nearest palette colour a salmon). L runs 0 (black) to 1
// (white); a distance of 0.02 is about the smallest difference seen.
#pragma once

#include <math.h>
#include <stdint.h>

struct Lab {
    double L, a, b;
};

static inline double srgb_byte_linear(uint8_t byte)
{
    double s = byte / 255.0;
    return s <= 0.04045 ? s / 12.92 : pow((s + 0.055) / 1.055, 2.4);
}

// Linear RGB (0 to 1) into OKLab.
static inline Lab oklab_of_linear(double r, double g, double b)
{
    double l = cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    double m = cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    double s = cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return Lab{0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
               1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
               0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

static inline Lab oklab_of_srgb(uint8_t r, uint8_t g, uint8_t b)
{
    return oklab_of_linear(srgb_byte_linear(r), srgb_byte_linear(g), srgb_byte_linear(b));
}

static inline double oklab_distance(const Lab &x, const Lab &y)
{
    double dL = x.L - y.L, da = x.a - y.a, db = x.b - y.b;
    return sqrt(dL * dL + da * da + db * db);
}

static inline uint8_t srgb_byte_of_linear(double linear)
{
    linear = linear < 0 ? 0 : linear > 1 ? 1 : linear;
    double s = linear <= 0.0031308 ? 12.92 * linear : 1.055 * pow(linear, 1 / 2.4) - 0.055;
    return (uint8_t)lround(s * 255);
}

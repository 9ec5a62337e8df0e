// The fixed 256-colour palette of the character textures (red, green, blue;
// every component a multiple of 4 from 12 to 252). Index 255 is transparent.
#pragma once

#include <stdint.h>

// The texel index drawn as fully transparent; every other index is opaque.
constexpr uint8_t PALETTE_TRANSPARENT = 255;

extern const uint8_t palette_table[256][3];

// The RGBA texel of a palette index: its colour with alpha 255, or all zero
// for the transparent index.
static inline void palette_rgba(const uint8_t (*palette)[3], uint8_t index, uint8_t rgba[4])
{
    bool opaque = index != PALETTE_TRANSPARENT;
    rgba[0] = opaque ? palette[index][0] : 0;
    rgba[1] = opaque ? palette[index][1] : 0;
    rgba[2] = opaque ? palette[index][2] : 0;
    rgba[3] = opaque ? 255 : 0;
}

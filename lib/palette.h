// The fixed 256-colour palette of the character textures (red, green, blue;
// every component a multiple of 4 from 12 to 252). Index 255 is transparent.
#pragma once

#include <stdint.h>

extern const uint8_t palette_table[256][3];

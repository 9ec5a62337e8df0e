// PNG images of the shape's palette textures.
#pragma once

#include <stdint.h>

#include <vector>

#include "iff/eor.h"

// True when some texel of the texture has the transparent index.
bool texture_has_transparency(const Texture *texture);
// Appends the texture as a PNG image through the palette: RGB, or RGBA with
// the transparent index as (0, 0, 0, 0) when the texture has such texels.
// Fatal if libpng reports an error.
void texture_png(const Texture *texture, const uint8_t (*palette)[3], std::vector<uint8_t> *out);

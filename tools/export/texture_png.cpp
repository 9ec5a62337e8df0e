// PNG encoding of palette textures.
#include "tools/export/texture_png.h"

#include <string>

#include "lib/diag.h"
#include "lib/palette.h"
#include "tools/kit/image.h"

// Expands a texture's palette indices into RGB or RGBA pixels and has them encoded as a PNG; the
// scan for the transparent index comes first, since its answer sets the channel count for the
// whole image.
bool texture_has_transparency(const Texture *texture)
{
    size_t texels = (size_t)texture->width * (size_t)texture->height;
    for (size_t i = 0; i < texels; i++)
        if (texture->bitmap[i] == PALETTE_TRANSPARENT) return true;
    return false;
}

void texture_png(const Texture *texture, const uint8_t (*palette)[3], std::vector<uint8_t> *out)
{
    // This must precede the size_t casts below, which would turn a negative side into a huge
    // count.
    FATAL_IF(texture->width <= 0 || texture->height <= 0, "texture %s is %d x %d", texture->name, texture->width,
             texture->height);
    bool alpha = texture_has_transparency(texture);
    int channels = alpha ? 4 : 3;
    size_t texels = (size_t)texture->width * texture->height;
    std::vector<uint8_t> pixels(texels * channels);
    for (size_t i = 0; i < texels; i++) {
        uint8_t index = texture->bitmap[i];
        // Texels are packed without gaps: with 4 channels, texel 5 starts at byte 20.
        uint8_t *texel = &pixels[i * channels];
        if (alpha && index == PALETTE_TRANSPARENT) {
            texel[0] = texel[1] = texel[2] = texel[3] = 0;
            continue;
        }
        texel[0] = palette[index][0];
        texel[1] = palette[index][1];
        texel[2] = palette[index][2];
        if (alpha) texel[3] = 255;
    }
    // The last field is the row stride in bytes, with no padding: 5 RGB texels take 15.
    PixelRows rows = {pixels.data(), texture->width, texture->height, channels, (ptrdiff_t)texture->width * channels};
    std::string message;
    // libpng's errors end the process: nothing is written half-way.
    const bool png_failed = !png_encode(rows, false, out, &message);
    FATAL_IF(png_failed, "libpng: %s", message.c_str());
}

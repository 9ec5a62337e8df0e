// PNG encoding of palette textures.
#include "tools/export/png.h"

#include <png.h>

#include "lib/diag.h"
#include "lib/palette.h"

bool png_has_transparency(const Texture *texture)
{
    // Both factors are widened before multiplying, so the product is not cut to 32 bits. Neither
    // may be negative, as it would turn into a huge count; png_encode checks that before it calls
    // here.
    size_t texels = (size_t)texture->width * (size_t)texture->height;
    for (size_t i = 0; i < texels; i++)
        if (texture->bitmap[i] == PALETTE_TRANSPARENT) return true;
    return false;
}

static void png_append(png_structp png, png_bytep data, png_size_t length)
{
    // The pointer is the vector that png_encode hands to png_set_write_fn. libpng delivers the
    // image in many pieces, so each goes at the end.
    std::vector<uint8_t> *out = (std::vector<uint8_t> *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + length);
}

static void png_flush(png_structp) {}

// libpng's errors end the process: nothing is written half-way.
static void png_error_exit(png_structp, png_const_charp message)
{
    // libpng requires that an error handler does not return to it; any non-null message meets the
    // condition.
    const char *png_failed = message;
    FATAL_IF(png_failed, "libpng: %s", message);
}

void png_encode(const Texture *texture, const uint8_t (*palette)[3], std::vector<uint8_t> *out)
{
    FATAL_IF(texture->width <= 0 || texture->height <= 0, "texture %s is %d x %d", texture->name, texture->width,
             texture->height);
    // The whole texture is scanned first because the header, written before any row, fixes the
    // colour type.
    bool alpha = png_has_transparency(texture);
    int channels = alpha ? 4 : 3;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_exit, nullptr);
    FATAL_IF(!png, "png_create_write_struct failed");
    png_infop info = png_create_info_struct(png);
    FATAL_IF(!info, "png_create_info_struct failed");
    png_set_write_fn(png, out, png_append, png_flush);
    png_set_IHDR(png, info, (png_uint_32)texture->width, (png_uint_32)texture->height, 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row((size_t)texture->width * channels);
    for (int32_t y = 0; y < texture->height; y++) {
        // Rows lie one after another, a byte per texel: at width 64, row 2 starts at byte 128.
        const uint8_t *index = texture->bitmap + (size_t)y * texture->width;
        for (int32_t x = 0; x < texture->width; x++) {
            uint8_t *texel = &row[(size_t)x * channels];
            // The colour is zeroed along with the alpha, so the palette's entry for this index
            // never reaches the image.
            if (alpha && index[x] == PALETTE_TRANSPARENT) {
                texel[0] = texel[1] = texel[2] = texel[3] = 0;
                continue;
            }
            texel[0] = palette[index[x]][0];
            texel[1] = palette[index[x]][1];
            texel[2] = palette[index[x]][2];
            if (alpha) texel[3] = 255;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

// Screenshot conversion: uncompressed 24-bit TGA in, PNG out.
#include "tools/tga_png.h"

#include <png.h>
#include <stdio.h>
#include <string.h>

// The image stays untouched until every check has passed, so a refusal leaves the caller's picture
// as it was.
bool tga_read(const std::string &path, RgbImage *image, std::string *error)
{
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, fp)) > 0) data.insert(data.end(), buffer, buffer + n);
    fclose(fp);

    if (data.size() < 18) {
        *error = path + ": shorter than a TGA header";
        return false;
    }
    const uint8_t *h = data.data();
    int id_length = h[0], colour_map = h[1], kind = h[2], bits = h[16], descriptor = h[17];
    // Sizes are stored low byte first: bytes 128 and 2 give 640.
    int width = h[12] | h[13] << 8, height = h[14] | h[15] << 8;
    if (colour_map != 0 || kind != 2 || bits != 24) {
        *error = path + ": not an uncompressed 24-bit true-colour TGA";
        return false;
    }
    size_t pixels = (size_t)width * height;
    // The second size test must precede the third, whose unsigned subtraction would otherwise wrap
    // around. Dividing the remaining bytes by 3 compares whole pixels; surplus bytes after them
    // are accepted.
    if (width == 0 || height == 0 || data.size() < 18u + id_length || (data.size() - 18 - id_length) / 3 < pixels) {
        *error = path + ": image size does not match the file";
        return false;
    }
    bool top_first = descriptor & 0x20, right_first = descriptor & 0x10;
    image->width = width;
    image->height = height;
    image->rgb.assign(pixels * 3, 0);
    const uint8_t *src = h + 18 + id_length;
    for (int row = 0; row < height; row++) {
        // In a bottom-first file of height 3, stored row 0 lands in y 2.
        int y = top_first ? row : height - 1 - row;
        for (int col = 0; col < width; col++) {
            int x = right_first ? width - 1 - col : col;
            const uint8_t *p = src + ((size_t)row * width + col) * 3;
            uint8_t *q = &image->rgb[((size_t)y * width + x) * 3];
            // Swaps the stored blue, green, red into red, green, blue.
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    }
    return true;
}

bool png_write(const std::string &path, const RgbImage &image, std::string *error)
{
    png_image png;
    // libpng's simplified API needs the opaque pointer null and the version set before the write
    // call.
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = (png_uint_32)image.width;
    png.height = (png_uint_32)image.height;
    png.format = PNG_FORMAT_RGB;
    // The stride is positive, so the first row in memory becomes the top of the picture; on
    // failure libpng leaves its reason in png.message.
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), image.width * 3, NULL)) {
        *error = path + ": " + png.message;
        return false;
    }
    return true;
}

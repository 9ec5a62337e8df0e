// tga2png: converts a screenshot to PNG.
//
//   tga2png in.tga [out.png]
//
// Without out.png the picture goes beside the input, its name ending in .png
// in place of .tga.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "tools/cli.h"
#include "tools/kit/image.h"
#include "tools/kit/whole.h"

static const char usage_text[] =
    "usage: tga2png in.tga [out.png]\n"
    "  converts an uncompressed 24-bit TGA picture, such as the viewer's screenshot\n"
    "  sshot.tga, to PNG; out.png defaults to the input's name ending in .png\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n";

static const CliTool tool = {"tga2png", usage_text, false};

// The input's name with .tga (any case) replaced by .png, or .png added.
static std::string png_name(const std::string &in)
{
    size_t n = in.size();
    if (n > 4 && strcasecmp(in.c_str() + n - 4, ".tga") == 0) return in.substr(0, n - 4) + ".png";
    return in + ".png";
}

int main(int argc, char **argv)
{
    cli_memory_guard();
    const char *in = nullptr, *out = nullptr;
    bool options_done = false;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (options_done || arg[0] != '-' || !arg[1]) {
            if (!in) in = arg;
            else if (!out) out = arg;
            else cli_usage_error(tool, "unexpected argument %s", arg);
        } else if (!strcmp(arg, "--")) {
            options_done = true;
        } else if (cli_info_option(tool, arg)) {
            return 0;
        } else {
            cli_usage_error(tool, "unknown option %s", arg);
        }
    }
    if (!in) cli_usage_error(tool, "no picture to convert");

    std::string out_path = out ? out : png_name(in), error;
    RgbImage image;
    whole_input_add(in);
    if (!tga_read(in, &image, &error)) {
        fprintf(stderr, "tga2png: %s\n", error.c_str());
        return 2;
    }
    // Marked as sRGB: the screenshot is what the window showed.
    std::vector<uint8_t> png;
    PixelRows rows = {image.rgb.data(), image.width, image.height, 3, (ptrdiff_t)image.width * 3};
    int reason = 0;
    if (!png_encode(rows, true, &png, &error)) {
        fprintf(stderr, "tga2png: %s: %s\n", out_path.c_str(), error.c_str());
        return 2;
    }
    if (!whole_write_file(out_path, png.data(), png.size(), &reason)) {
        fprintf(stderr, "tga2png: %s: %s\n", out_path.c_str(), whole_reason(reason).c_str());
        return 2;
    }
    return 0;
}

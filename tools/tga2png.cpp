// tga2png: converts a screenshot to PNG.
//
//   tga2png [in.tga [out.png]]     (defaults: sshot.tga, sshot.png)
#include <stdio.h>

#include "tools/tga_png.h"

int main(int argc, char **argv)
{
    if (argc > 3) {
        fprintf(stderr, "usage: tga2png [in.tga [out.png]]\n");
        return 2;
    }
    std::string in = argc > 1 ? argv[1] : "sshot.tga", out = argc > 2 ? argv[2] : "sshot.png", error;
    RgbImage image;
    if (!tga_read(in, &image, &error) || !png_write(out, image, &error)) {
        fprintf(stderr, "tga2png: %s\n", error.c_str());
        return 2;
    }
    return 0;
}

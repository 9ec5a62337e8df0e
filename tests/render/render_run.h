// Running talvo_render and the viewer, and reading their pictures back.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct Outcome {
    int status;
    std::string out, err;
};

// Runs a command line (words quoted for the shell by the caller) in dir,
// without a display for talvo_render; stdout and stderr are kept.
Outcome run_in(const std::string &dir, const std::string &command);
// talvo_render with these arguments, in dir, with DISPLAY unset.
Outcome render(const std::string &dir, const std::string &args);

// An RGBA picture, top row first.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t *at(int x, int y) const { return &rgba[((size_t)y * width + x) * 4]; }
};
bool png_load(const std::string &path, Image *image);
// Every frame of a GIF, composed, with its delay in centiseconds.
bool gif_load(const std::string &path, std::vector<Image> *frames, std::vector<int> *delays);
// How many times a viewer plays the GIF's frames, as its NETSCAPE2.0
// extension says (0 for ever), or -1 when it has none or cannot be read.
int gif_loop_count(const std::string &path);
// Pixels that differ in red, green or blue within the rectangle.
long rgb_differences(const Image &a, const Image &b, int x0 = 0, int y0 = 0, int bx0 = 0, int by0 = 0, int w = -1,
                     int h = -1);
// The viewer's screenshot after h, a middle-button drag by (dx, dy) window
// pixels when one is given, and the keys (xdotool key names), as RGBA top
// row first; the viewer is started in dir with args and ended afterwards.
// Its standard output goes into the file dir + out_name where one is named.
bool viewer_shot(const std::string &dir, const std::string &args, const std::string &keys, Image *image,
                 int drag_dx = 0, int drag_dy = 0, const char *out_name = nullptr);
// A fresh folder with the test character, named after the running test.
std::string test_dir(void);
std::string read_text(const std::string &path);

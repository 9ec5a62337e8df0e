// An OpenGL context with no window and no X server: EGL's device platform
// (the first device that gives one: a GPU driver where there is one, else
// Mesa's software device), then Mesa's surfaceless platform, each with a
// compatibility-profile desktop OpenGL context (the viewer's display lists
// and fixed-function state) drawing into a pbuffer of the picture's size.
#pragma once

#include <stdint.h>

#include <string>

// Makes a context with a width x height RGBA pbuffer and a 24-bit depth
// buffer current; false with the reason in error when no EGL display gives
// one.
bool offscreen_open(int width, int height, std::string *error);
// The pbuffer's pixels, RGBA, top row first (width x height x 4 bytes).
void offscreen_read(uint8_t *rgba);
// The name of the platform in use: "device" or "surfaceless".
const char *offscreen_platform(void);
void offscreen_close(void);

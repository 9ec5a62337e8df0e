// An OpenGL context with no window and no X server: EGL's device platform
// (the first device that gives one: a GPU driver where there is one, else
// Mesa's software device), then Mesa's surfaceless platform, each with a
// compatibility-profile desktop OpenGL context (the viewer's display lists
// and fixed-function state) drawing into a pbuffer of the picture's size.
#pragma once

#include <stdint.h>

#include <string>

// One context and its pbuffer, current on the thread that opened it; a
// program drawing on several threads opens one on each.
struct Offscreen {
    void *display = nullptr; // EGLDisplay, EGLContext, EGLSurface
    void *context = nullptr;
    void *surface = nullptr;
    int width = 0, height = 0;
    const char *platform = ""; // "device" or "surfaceless"
};

// Makes a context with a width x height RGBA pbuffer and a 24-bit depth
// buffer current on this thread; false with the reason in error when no EGL
// display gives one.
bool offscreen_open(Offscreen *offscreen, int width, int height, std::string *error);
// The same with an OpenGL ES 2 context when es2 is set (the buffers
// back-end's, as WebGL runs it).
bool offscreen_open_api(Offscreen *offscreen, int width, int height, bool es2, std::string *error);
// The pbuffer's pixels, RGBA, top row first (width x height x 4 bytes).
void offscreen_read(const Offscreen *offscreen, uint8_t *rgba);
// Releases the context and its pbuffer (the display stays initialised for
// the process: other threads may still draw on it).
void offscreen_close(Offscreen *offscreen);

// The screenshots.
#include "player/screenshot.h"

#include <GL/glu.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "player/overlay.h"
#include "player/viewer.h"
#include "tools/kit/image.h"
#include "tools/kit/whole.h"

static const char SCREENSHOT_PATH[] = "sshot.tga";
static const int PNG_NUMBERS = 10000; // talvo-0001.png to talvo-9999.png

// The window's picture, red, green, blue, bottom row first; null (reported)
// when no buffer can be had.
static uint8_t *window_pixels(Viewer *viewer, size_t *size)
{
    const int window_width = viewer->scene.width, window_height = viewer->scene.height;
    *size = (size_t)window_width * window_height * 3;
    uint8_t *pixels = (uint8_t *)malloc(*size ? *size : 1);
    if (!pixels) {
        fprintf(stderr, "screenshot: malloc(%zu) failed\n", *size);
        return nullptr;
    }
    // What the back buffer holds after a swap is the implementation's
    // choice: draw the scene again so the file shows what is on screen.
    overlay_draw(viewer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, window_width, window_height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    GLenum error = glGetError();
    if (error != GL_NO_ERROR) fprintf(stderr, "glReadPixels %s\n", (const char *)gluErrorString(error));
    return pixels;
}

void screenshot(Viewer *viewer)
{
    size_t size;
    uint8_t *pixels = window_pixels(viewer, &size);
    if (!pixels) return;
    std::vector<uint8_t> tga;
    tga_encode(pixels, viewer->scene.width, viewer->scene.height, &tga);
    free(pixels);

    // Whole or not at all: a full disk leaves the last screenshot as it was.
    // A name that cannot be taken (a folder of that name) is told as one
    // that cannot be opened; bytes that cannot be written with the reason.
    WholeFile file;
    if (!whole_begin(&file, SCREENSHOT_PATH)) {
        fprintf(stderr, "screenshot: can't open %s\n", SCREENSHOT_PATH);
        return;
    }
    if (!whole_write(&file, tga.data(), tga.size()) || !whole_finish(&file)) {
        fprintf(stderr, "screenshot: can't write %s: %s\n", SCREENSHOT_PATH, whole_reason(file.error).c_str());
        whole_drop(&file);
        return;
    }
    if (!whole_publish(&file)) fprintf(stderr, "screenshot: can't open %s\n", SCREENSHOT_PATH);
}

// Creates the first talvo-NNNN.png that does not exist yet; O_EXCL, so that
// a file made meanwhile by another viewer is never overwritten.
static FILE *png_create(char *path, size_t path_size)
{
    for (int n = 1; n < PNG_NUMBERS; n++) {
        snprintf(path, path_size, "talvo-%04d.png", n);
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) return fdopen(fd, "wb");
        if (errno != EEXIST) return nullptr;
    }
    snprintf(path, path_size, "talvo-%04d.png", PNG_NUMBERS - 1);
    return nullptr;
}

// The folder the file went into and its name, as one path.
static void print_written(const char *name)
{
    char *folder = getcwd(nullptr, 0);
    if (folder) printf("%s/%s\n", strcmp(folder, "/") == 0 ? "" : folder, name);
    else printf("%s\n", name);
    free(folder);
    fflush(stdout);
}

void screenshot_png(Viewer *viewer)
{
    const int window_width = viewer->scene.width, window_height = viewer->scene.height;
    size_t size;
    uint8_t *pixels = window_pixels(viewer, &size);
    if (!pixels) return;
    char path[32];
    FILE *file = png_create(path, sizeof path);
    if (!file) {
        fprintf(stderr, "screenshot: can't create %s\n", path);
        free(pixels);
        return;
    }
    // A negative stride: the rows come bottom first, as OpenGL reads them.
    // Marked as sRGB, as the window shows it.
    const ptrdiff_t stride = (ptrdiff_t)window_width * 3;
    const PixelRows rows = {pixels + (window_height - 1) * stride, window_width, window_height, 3, -stride};
    std::vector<uint8_t> png;
    std::string message;
    const bool encoded = png_encode(rows, true, &png, &message);
    const bool written = encoded && fwrite(png.data(), 1, png.size(), file) == png.size();
    const bool closed = fclose(file) == 0;
    if (written && closed) {
        print_written(path);
    } else {
        fprintf(stderr, "screenshot: can't write %s: %s\n", path, encoded ? strerror(errno) : message.c_str());
        unlink(path);
    }
    free(pixels);
}

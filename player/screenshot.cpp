// The screenshots.
#include "player/screenshot.h"

#include <GL/glu.h>
#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "player/overlay.h"
#include "player/viewer.h"

static const char SCREENSHOT_PATH[] = "sshot.tga";
static const int TGA_HEADER_SIZE = 18;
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
    const int window_width = viewer->scene.width, window_height = viewer->scene.height;
    size_t size;
    uint8_t *pixels = window_pixels(viewer, &size);
    if (!pixels) return;

    uint8_t header[TGA_HEADER_SIZE] = {0};
    header[2] = 2;
    header[12] = (uint8_t)(window_width & 0xff);
    header[13] = (uint8_t)((window_width >> 8) & 0xff);
    header[14] = (uint8_t)(window_height & 0xff);
    header[15] = (uint8_t)((window_height >> 8) & 0xff);
    header[16] = 24;

    for (size_t i = 0; i + 2 < size; i += 3) {
        uint8_t red = pixels[i];
        pixels[i] = pixels[i + 2];
        pixels[i + 2] = red;
    }

    FILE *file = fopen(SCREENSHOT_PATH, "wb");
    if (!file) {
        fprintf(stderr, "screenshot: can't open %s\n", SCREENSHOT_PATH);
        free(pixels);
        return;
    }
    fwrite(header, 1, sizeof header, file);
    fwrite(pixels, 1, size, file);
    fclose(file);
    free(pixels);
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
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)window_width;
    image.height = (png_uint_32)window_height;
    image.format = PNG_FORMAT_RGB;
    // A negative stride: the rows come bottom first, as OpenGL reads them.
    const png_int_32 stride = -(png_int_32)(window_width * 3);
    const bool written = png_image_write_to_stdio(&image, file, 0, pixels, stride, nullptr) != 0;
    const bool closed = fclose(file) == 0;
    if (written && closed) {
        print_written(path);
    } else {
        fprintf(stderr, "screenshot: can't write %s: %s\n", path, written ? strerror(errno) : image.message);
        unlink(path);
    }
    png_image_free(&image);
    free(pixels);
}

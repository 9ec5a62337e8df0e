// The screenshot.
#include "player/screenshot.h"

#include <GL/glu.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "player/scene.h"

static const char SCREENSHOT_PATH[] = "sshot.tga";
static const int TGA_HEADER_SIZE = 18;

void screenshot(void)
{
    size_t size = (size_t)window_width * window_height * 3;
    uint8_t *pixels = (uint8_t *)malloc(size ? size : 1);
    if (!pixels) {
        fprintf(stderr, "screenshot: malloc(%zu) failed\n", size);
        return;
    }
    // What the back buffer holds after a swap is the implementation's
    // choice: draw the scene again so the file shows what is on screen.
    scene_draw();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, window_width, window_height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    GLenum error = glGetError();
    if (error != GL_NO_ERROR) fprintf(stderr, "glReadPixels %s\n", (const char *)gluErrorString(error));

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

// The shape's textures.
#include "scene/texture.h"

#include "scene/gl_es.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "lib/palette.h"
#include "scene/options.h"
#include "scene/scene.h"
#if TALVO_GL_LISTS
#include <GL/glu.h>
#endif

// Texels outside the image, and the whole of a texture without an image.
static const uint8_t PADDING = 128;

uint32_t next_pow2(uint32_t n)
{
    uint32_t result = 0;
    // Tries 2, 4, 8 and so on: 5 passes 2 and 4 and stops at 8. The bound on k ends the shifts at
    // 2u << 30, which is 2^31; one more would push the bit out of 32 bits.
    for (uint32_t k = 0; result < n && k < 31; k++) result = 2u << k;
    return result;
}

// W x H x 4 bytes of the padding value; W and H stay at most 32768.
static uint8_t *texel_buffer(uint32_t W, uint32_t H)
{
    // The cast comes first because 32768 x 32768 x 4 is 2^32, which would wrap to 0 in 32-bit
    // arithmetic.
    size_t size = (size_t)W * H * 4;
    uint8_t *buffer = (uint8_t *)malloc(size);
    FATAL_IF(!buffer, "malloc(%zu) failed", size);
    memset(buffer, PADDING, size);
    return buffer;
}

// The image into the top-left w x h texels of a W x H RGBA buffer.
static void texture_convert(uint8_t *buffer, uint32_t W, const Texture *texture, const uint8_t (*palette)[3])
{
    for (int32_t j = 0; j < texture->height; j++) {
        for (int32_t k = 0; k < texture->width; k++) {
            // Bitmap rows are width apart, buffer rows W apart: with width 3 and W 4, the first
            // pixel of row 1 is read at index 3 and written at texel 4, byte 16.
            uint8_t index = texture->bitmap[(size_t)j * texture->width + k];
            palette_rgba(palette, index, buffer + ((size_t)j * W + k) * 4);
        }
    }
}

#if TALVO_GL_LISTS
// The w x h image, read with rows W texels apart, stretched over W x H.
static uint8_t *texture_scale(uint8_t *buffer, uint32_t w, uint32_t h, uint32_t W, uint32_t H)
{
    uint8_t *scaled = texel_buffer(W, H);
    // The image is w wide but its rows lie W texels apart, so GLU must be told the stride. It is
    // set back to 0 below, or later uploads of other widths would be read with this one.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)W);
    GLint error = gluScaleImage(GL_RGBA, (GLint)w, (GLint)h, GL_UNSIGNED_BYTE, buffer, (GLint)W, (GLint)H,
                                GL_UNSIGNED_BYTE, scaled);
    if (error) fprintf(stderr, "gluScaleImage %s\n", (const char *)gluErrorString((GLenum)error));
    // Takes ownership of the buffer passed in; the caller must go on with the returned one and
    // free that.
    free(buffer);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return scaled;
}
#endif

void texture_init(Scene *scene)
{
    const RealTransform *retr = scene->character->retr;
    int32_t count = retr->real->TextureCount > 0 ? retr->real->TextureCount : 0;
    size_t names_size = (size_t)count * sizeof *scene->texture_names;
    size_t sizes_size = (size_t)count * sizeof *scene->texture_sizes;
    // The fields must hold null or an earlier malloc result by now, since a repeated call replaces
    // both arrays.
    free(scene->texture_names);
    free(scene->texture_sizes);
    // malloc(0) may return null, which the check below would take for a failure, so a shape
    // without textures asks for one byte.
    GLuint *texture_names = (GLuint *)malloc(names_size ? names_size : 1);
    FATAL_IF(!texture_names, "malloc(%zu) failed", names_size);
    TextureSize *texture_sizes = (TextureSize *)malloc(sizes_size ? sizes_size : 1);
    FATAL_IF(!texture_sizes, "malloc(%zu) failed", sizes_size);
    scene->texture_names = texture_names;
    scene->texture_sizes = texture_sizes;
    scene->texture_count = count;
    if (count > 0) glGenTextures(count, texture_names);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    for (int32_t i = 0; i < count; i++) {
        const Texture *texture = &retr->real->TextureList[i];
        bool has_image = texture->width > 0 && texture->height > 0 && texture->bitmap;
        uint32_t w = has_image ? (uint32_t)texture->width : 1;
        uint32_t h = has_image ? (uint32_t)texture->height : 1;
        uint32_t W = next_pow2(w), H = next_pow2(h);
        uint8_t *buffer = texel_buffer(W, H);
        if (has_image) texture_convert(buffer, W, texture, retr->Palette);
        texture_sizes[i] = TextureSize{W, H};
#if TALVO_GL_LISTS
        // -s: GLU's rescale, where there is GLU.
        if (scene->options->scale_textures && has_image) {
            buffer = texture_scale(buffer, w, h, W, H);
            // The size is the divisor of the map's coordinates. A stretched image 100 wide fills
            // its texture, so u 50 must give 50/100; padded to 128 it gives 50/128.
            texture_sizes[i] = TextureSize{w, h};
        }
#endif

        glBindTexture(GL_TEXTURE_2D, texture_names[i]);
        // OpenGL ES takes the format itself where OpenGL 1.1 takes 4.
        const GLint internal = scene->back_end == DRAW_LISTS ? 4 : GL_RGBA;
        glTexImage2D(GL_TEXTURE_2D, 0, internal, (GLsizei)W, (GLsizei)H, 0, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
        // glTexImage2D has copied the texels by the time it returns, so the buffer can go.
        free(buffer);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)scene->texture_filter);
        // Only level 0 is uploaded, while OpenGL's default minifying filter expects mipmaps;
        // without this setting the texture would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)scene->texture_filter);
        // The window's overlays draw textures with the fixed pipeline too.
#if TALVO_GL_LISTS
        if (scene->back_end == DRAW_LISTS || !gl_es_context())
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
#endif
    }
}

#if TALVO_GL_LISTS
void toggle_alpha_test(void)
{
    // Asks OpenGL for the current state instead of the scene's flag, so the flag and the context
    // must start out in agreement to stay in step.
    if (glIsEnabled(GL_ALPHA_TEST)) {
        glDisable(GL_ALPHA_TEST);
        return;
    }
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_NOTEQUAL, 0.0f);
}
#endif

void scene_toggle_alpha_test(Scene *scene)
{
    scene->alpha_test = !scene->alpha_test;
#if TALVO_GL_LISTS
    if (scene->back_end == DRAW_LISTS) toggle_alpha_test();
#endif
}

void toggle_filter(Scene *scene)
{
    const GLenum filter = scene->texture_filter == GL_NEAREST ? GL_LINEAR : GL_NEAREST;
    // Kept in the scene so that a later texture_init uploads with the same filter.
    scene->texture_filter = filter;
    for (int32_t i = 0; i < scene->texture_count; i++) {
        // The filter belongs to each texture object, so every one is bound in turn; the last stays
        // bound afterwards.
        glBindTexture(GL_TEXTURE_2D, scene->texture_names[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)filter);
    }
}


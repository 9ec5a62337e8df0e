// talvo_render: pictures of a character drawn by the viewer's own scene code
// into an offscreen context, with no window and no X server.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "scene/heap.h"
#include "scene/options.h"
#include "tools/cli.h"
#include "tools/render/offscreen.h"
#include "tools/render/output.h"
#include "tools/render/picture.h"
#include "tools/render/render_options.h"
#include "tools/render/render_scene.h"
#include "tools/render/shape_thumbnail.h"

// The usage is made from the key table when printed, so cli_fail, which
// prints none, is all the renderer takes of the shared conventions here.
static const CliTool RENDER_TOOL = {"talvo_render", nullptr, false};

// A refusal of the renderer's own: file names what is at fault (null when
// nothing is, as for the OpenGL context).
[[noreturn]] static void render_fail(const char *file, const std::string &error)
{
    cli_fail(RENDER_TOOL, file, "%s", error.c_str());
}

static void write_picture(Render *render, FILE *output)
{
    Picture picture;
    std::string error;
    const bool sheet = render->options->mode == MODE_SHEET || render->options->mode == MODE_SHEET_ALL;
    if (!(sheet ? render_sheet(render, &picture, &error) : render_picture(render, &picture, &error)))
        render_fail(render->options->viewer.bed_path, error);
    if (!png_encode(output, picture, render->options->transparent)) output_fail("PNG encoding failed");
}

static void write_animation(Render *render, FILE *output)
{
    GifWriter *gif = gif_begin(output, render->options->width, render->options->height);
    if (!gif) output_fail("GIF encoding failed");
    std::string error;
    if (!render_animation(render, gif, &error)) output_fail(error.c_str());
    if (!gif_end(gif)) output_fail("GIF encoding failed");
}

int main(int argc, char **argv)
{
    // The heap's thresholds before anything is allocated (scene/heap.h).
    heap_keep_blocks();
    RenderOptions options;
    render_parse(argc, argv, &options);
    const bool animated = options.mode == MODE_ANIMATE || options.mode == MODE_TURNTABLE;
    size_t length = strlen(options.output);
    if (animated && (length < 4 || strcmp(options.output + length - 4, ".gif") != 0)) {
        fprintf(stderr, "talvo_render: bad value for -o: %s (an animation is written as .gif)\n", options.output);
        render_usage(stderr);
        exit(2);
    }
    // Made before anything is loaded, so that an output that cannot be
    // written is told at once.
    FILE *output = options.thumbnail ? output_begin_in_place(options.output) : output_begin(options.output);
    if (options.thumbnail && shape_file(options.viewer.bed_path)) {
        shape_thumbnail(&options, output);
        return 0;
    }
    Render render;
    render_load(&render, &options);
    std::string error;
    Offscreen offscreen;
    if (!offscreen_open(&offscreen, options.width, options.height, &error))
        render_fail(nullptr, "no offscreen OpenGL context: " + error);
    if (options.verbose) {
        printf("EGL platform %s\n", offscreen.platform);
        print_gl_info();
    }
    render_setup(&render);
    if (animated) write_animation(&render, output);
    else write_picture(&render, output);
    output_commit();
    render_free(&render);
    offscreen_close(&offscreen);
    return 0;
}

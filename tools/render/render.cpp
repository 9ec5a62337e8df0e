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
#include "tools/kit/label.h"
#include "tools/render/render_options.h"
#include "tools/render/render_scene.h"
#include "tools/render/shape_thumbnail.h"
#include "tools/render/thumbnail_cache.h"

// The usage is made from the key table when printed, so cli_fail, which
// prints none, is all the renderer takes of the shared conventions here.
static const CliTool RENDER_TOOL = {"talvo_render", nullptr, false};

// A refusal of the renderer's own: file names what is at fault (null when
// nothing is, as for the OpenGL context).
[[noreturn]] static void render_fail(const char *file, const std::string &error)
{
    cli_fail(RENDER_TOOL, file, "%s", error.c_str());
}

// A job not done: a drawing refused names the character, a file not
// written the output, a missing context nothing.
[[noreturn]] static void job_fail(const RenderOptions *options, const RenderError &error)
{
    if (error.failure == RENDER_NOT_WRITTEN) output_fail(error.text.c_str());
    render_fail(error.failure == RENDER_NO_CONTEXT ? nullptr : options->job.viewer.bed_path, error.text);
}

int main(int argc, char **argv)
{
    // The heap's thresholds before anything is allocated (scene/heap.h).
    heap_keep_blocks();
    RenderOptions options;
    render_parse(argc, argv, &options);
    if (options.cache_folder) return thumbnail_cache_run(options.cache_folder);
    const RenderJob *job = &options.job;
    const bool animated = render_job_animated(job);
    size_t length = strlen(options.output);
    if (animated && (length < 4 || strcmp(options.output + length - 4, ".gif") != 0)) {
        fprintf(stderr, "talvo_render: bad value for -o: %s (an animation is written as .gif)\n", options.output);
        render_usage(stderr);
        exit(2);
    }
    // Made before anything is loaded, so that an output that cannot be
    // written is told at once.
    FILE *output = options.thumbnail ? output_begin_in_place(options.output) : output_begin(options.output);
    RenderError failure;
    std::string refusal;
    const ThumbnailSource source =
        options.thumbnail ? thumbnail_source(job->viewer.bed_path, &refusal) : THUMBNAIL_DESCRIPTION;
    if (source == THUMBNAIL_REFUSED) render_fail(job->viewer.bed_path, refusal);
    if (source == THUMBNAIL_SHAPE) {
        if (!shape_thumbnail(job, output, &failure)) job_fail(&options, failure);
        output_commit();
        return 0;
    }
    Render render;
    render_load(&render, job);
    std::string error;
    Offscreen offscreen;
    int width, height;
    render_job_draw_size(job, &width, &height);
    if (!offscreen_open(&offscreen, width, height, &error))
        render_fail(nullptr, "no offscreen OpenGL context: " + error);
    if (options.verbose) {
        printf("EGL platform %s\n", offscreen.platform);
        print_gl_info();
    }
    render_setup(&render);
    if (!render_run(&render, output, &failure)) job_fail(&options, failure);
    output_commit();
    render_free(&render);
    offscreen_close(&offscreen);
    return 0;
}

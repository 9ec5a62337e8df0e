// The command line of talvo_render.
#pragma once

#include <stdio.h>

#include "tools/render/render_job.h"

// The command's options: the job they ask for, and what only the command
// does with it (where the file goes, how it is told).
struct RenderOptions {
    RenderJob job;
    const char *output = nullptr;
    bool verbose = false; // -v: the EGL platform and the OpenGL renderer in use
    bool as_viewer = false; // --as-viewer: the viewer's command line, its start picture
    bool thumbnail = false; // --thumbnail: written in place; a shape file drawn alone
    bool view_option = false; // --turn, --zoom or --pan given
    bool size_given = false; // --size
    const char *cache_folder = nullptr; // --cache-thumbnails: the folder whose descriptions get cache entries
};

// A contact sheet's cell when --size is not given: the demo's every pose
// of every motion stays under about 2000 pixels across.
constexpr int SHEET_CELL_WIDTH = 160, SHEET_CELL_HEIGHT = 160;

// The usage: the options, the keys of --keys from the viewer's key table.
void render_usage(FILE *out);

// Fills options from the command line. --help and --version print and exit
// 0; a missing or unknown argument or a bad value prints one line and the
// usage on stderr and exits 2. With --as-viewer OUT first, the rest is the
// viewer's command line (parse_options), drawn as its start picture into
// OUT; the options only a window has are left out with a notice. With
// --cache-thumbnails FOLDER, the folder is all there is.
void render_parse(int argc, char **argv, RenderOptions *options);

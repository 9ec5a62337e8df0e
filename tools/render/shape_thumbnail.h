// The thumbnail of a shape file by itself: what a file manager can show when
// its thumbnailer sees only the one file (a sandbox), not the description and
// the other files beside it.
#pragma once

#include <stdio.h>

#include "tools/render/render_job.h"
#include "tools/render/render_scene.h"

// True when the file at path begins as a shape file does: an IFF FORM of
// type REAL. False for a description, a missing or a short file, or one
// that is no regular file (read without blocking).
bool shape_file(const char *path);
// Draws the shape at job->viewer.bed_path (its mesh and textures, the
// vertices as stored: the rest pose) at the job's size, proportions,
// background and framing, through the viewer's own display list, textures
// and start-up view, in an offscreen context of its own, and writes the PNG
// to file. A damaged file gives the shape reader's own report and status 2.
bool shape_thumbnail(const RenderJob *job, FILE *file, RenderError *error);

// The thumbnail of a shape file by itself: what a file manager can show when
// its thumbnailer sees only the one file (a sandbox), not the description and
// the other files beside it.
#pragma once

#include <stdio.h>

#include "tools/render/render_job.h"
#include "tools/render/render_scene.h"

#include <string>

// What a thumbnail is drawn of: a shape file (an IFF FORM of type REAL) by
// itself, or a description; or nothing the renderer draws, with the reason
// in *refusal: a file that is not a regular one (a FIFO, a folder, a device:
// looked at without opening it), or an IFF form of another type (a
// skeleton, skin or motions file). A missing file and any other text are
// taken as descriptions, whose reader reports them.
enum ThumbnailSource { THUMBNAIL_DESCRIPTION, THUMBNAIL_SHAPE, THUMBNAIL_REFUSED };
ThumbnailSource thumbnail_source(const char *path, std::string *refusal);
// Draws the shape at job->viewer.bed_path (its mesh and textures, the
// vertices as stored: the rest pose) at the job's size, proportions,
// background and framing, through the viewer's own display list, textures
// and start-up view, in an offscreen context of its own, and writes the PNG
// to file. A damaged file gives the shape reader's own report and status 2.
bool shape_thumbnail(const RenderJob *job, FILE *file, RenderError *error);

// The thumbnail of a shape file by itself: what a file manager can show when
// its thumbnailer sees only the one file (a sandbox), not the description and
// the other files beside it.
#pragma once

#include <stdio.h>

#include "tools/render/render_options.h"

// True when the file at path begins as a shape file does: an IFF FORM of
// type REAL. False for a description, a missing or a short file, or one
// that is no regular file (read without blocking).
bool shape_file(const char *path);
// Draws the shape at options->viewer.bed_path (its mesh and textures, the vertices as
// stored: the rest pose) with the thumbnail's size, kept proportions and
// transparent background, through the viewer's own display list, textures
// and start-up view, writes the PNG to output and commits it. A damaged file
// gives the shape reader's own report and status 2.
void shape_thumbnail(const RenderOptions *options, FILE *output);

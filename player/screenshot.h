// Keys w and W: the window's picture as a TGA (w) and as a PNG (W).
//
// Key w: the window's picture as "sshot.tga", an uncompressed 24-bit TGA
// (its layout: tga_encode, tools/kit/image.h).
#pragma once

struct Viewer;

// Draws the scene into the back buffer, reads it back and writes the file.
// A buffer or file that cannot be had gives one line on stderr and nothing
// is written; the viewer goes on.
void screenshot(Viewer *viewer);
// Key W: the same picture as the next free "talvo-NNNN.png" (0001 to 9999)
// in the current folder, 8-bit RGB; its full path is printed on stdout. Failures
// give one line on stderr, leave no file behind, and the viewer goes on.
void screenshot_png(Viewer *viewer);

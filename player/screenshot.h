// Keys w and W: the window's picture as a TGA (w) and as a PNG (W).
//
// Key w: the window's picture as "sshot.tga", an uncompressed 24-bit TGA.
//
//   offset  size  value
//   0       1     0               no image ID
//   1       1     0               no colour map
//   2       1     2               uncompressed true-colour
//   3..11         0               colour map and origin
//   12      2     width           little-endian, low 16 bits
//   14      2     height
//   16      1     24              bits per pixel
//   17      1     0               no alpha, first row at the bottom
//   18            blue, green, red per pixel, bottom row first, no row padding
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

// Labels in a small built-in font: a contact sheet's captions and the
// renderer's status line.
#pragma once

#include "tools/kit/image.h"

// Text in the 5 x 7 font, each font pixel scale x scale, white with a black
// shadow, its top-left corner at (x, y); lower-case letters are drawn as
// capitals, characters without a glyph as a box. Clipped to the picture.
void label_draw(Picture *picture, int x, int y, const char *text, int scale);
// The height of a line of the font at that scale, shadow included.
int label_height(int scale);

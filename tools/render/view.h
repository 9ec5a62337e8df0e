// The view's turns, zoom and proportions, as the viewer's keys make them:
// each multiplies onto the projection matrix, so it acts on the model first
// and pivots about the shape's centre (the same math as player/input.cpp).
#pragma once

void view_rotate(float degrees, float x, float y, float z);
void view_scale(float factor);
// Scales the picture's wider side down so that the -1..1 box of the
// projection is square on the screen; applied after every other transform
// of the projection, so later turns and zooms keep it.
void view_keep_proportions(int width, int height);

// Framing a figure for a picture made to be looked at (a thumbnail, a
// contact sheet, an animation): the figure's extent as the view's turns
// show it, gathered over every step the picture shows, and the projection
// that puts that extent into a rectangle of the picture, proportions kept.
// The start-up view fits the shape's rest bounds over half the window and
// stretches with the window, which leaves a standing figure small and thin.
#pragma once

struct Scene;

// A rectangle in the view box of the turns T (-1..1 on both axes, before
// the pan, the kept proportions and the framing): x0 <= x1, y0 <= y1 once
// something was added.
struct FigureBox {
    bool empty = true;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
};

// Adds the vertices of the shape's faces as they stand now, seen through T
// turned further by degrees about the model's vertical axis (as a turntable
// frame sees them; 0 for T itself).
void figure_box_add(FigureBox *box, const Scene *scene, float degrees_about_z);

// Frames the box: the projection becomes (framing) x T, the box's middle at
// the middle of the picture's rectangle left, top, right, bottom (pixels,
// rows counted down, right and bottom excluded), one scale along both axes,
// so large that along the side that limits it the box fills the rectangle
// but a margin of margin (a fraction of that side) at either end. The pan
// and the kept proportions give way to it; turns and zooms made afterwards
// keep it; view_reset drops it. An empty box leaves the view as it is.
void view_frame(Scene *scene, const FigureBox *box, int left, int top, int right, int bottom, float margin);

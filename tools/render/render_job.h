// What the renderer draws, as one record: a picture, a contact sheet or an
// animation of one character, its step, size, view and framing. The
// command fills it from its options, other programs (the gallery) fill it
// directly; each field's default is the value it has here.
#pragma once

#include <stdint.h>

#include <vector>

#include "scene/options.h"

// What the viewer's keys and the view options do, in command-line order,
// through the viewer's own functions: turns and zooms are view_turn and
// view_zoom, a pan is a middle drag's view_pan, steps are key f and F, the
// toggles the keys m, s, o, a, b, k, i, the motions keys n and N, the reset
// key Home.
enum ViewOpKind {
    OP_ROTATE, OP_SCALE, OP_PAN, OP_STEP, OP_BACK, OP_NEXT_MOTION, OP_PREVIOUS_MOTION, OP_SHAPE, OP_SKELETON,
    OP_ORTS, OP_ALPHA, OP_FILTER, OP_PROPORTIONS, OP_STATUS, OP_RESET
};
struct ViewOp {
    ViewOpKind kind;
    float degrees; // OP_ROTATE, about axis
    float axis[3];
    float factor; // OP_SCALE
    int dx, dy;   // OP_PAN: the drag in picture pixels, right and down
};

// A single picture and the sheets are PNG, the animations GIF.
enum RenderMode { MODE_PICTURE, MODE_SHEET, MODE_SHEET_ALL, MODE_ANIMATE, MODE_TURNTABLE };

struct RenderJob {
    // The character (bed_path), its motion, slerp steps, texture scaling and
    // playback rate, as the viewer's options hold them.
    Options viewer;
    RenderMode mode = MODE_PICTURE;
    int width = 640, height = 480; // a picture, a sheet's cell, an animation's frame
    std::vector<ViewOp> ops;
    // The step to draw after the ops: at most one of frame, pose or time.
    long frame = -1;  // steps from the start
    long pose = -1;   // this pose reached ...
    long step = -1;   // ... and this many steps on from it towards the next
    double time = -1; // seconds at the playback rate
    bool show_shape = true, show_skeleton = false, show_orts = false;
    bool alpha_test = false;
    bool linear_filter = false;
    bool keep_proportions = false;
    bool status = false; // the viewer's status line (key i)
    bool transparent = false;
    uint8_t background[3] = {0, 0, 0};
    int columns = 0; // contact sheet; 0 for about square
    int turntable_frames = 36;
    // The figure framed by its extent over what the picture shows.
    bool framed = false;
    // A single picture drawn at this many times its size each way and
    // box-filtered down: its edges anti-aliased (the thumbnails).
    int supersample = 1;
};

// The size the job draws at: its picture's, or a single picture's times its
// supersampling.
void render_job_draw_size(const RenderJob *job, int *width, int *height);
// Whether the job is written as an animated GIF (else as PNG).
bool render_job_animated(const RenderJob *job);
// Presses of the zoom key: in (key 0) when presses is positive, else out (key 9).
void render_job_zoom(RenderJob *job, long presses);
// A size x size thumbnail: the first motion's first pose, the shape's
// proportions kept, framed on a transparent background, supersampled.
void render_job_thumbnail(RenderJob *job, int size);
// The number of steps from the start to the step that frame, pose and step
// or time ask for, 0 when none.
long render_frame(const RenderJob *job);

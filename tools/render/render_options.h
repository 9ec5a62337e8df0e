// The command line of talvo_render.
#pragma once

#include <stdint.h>
#include <stdio.h>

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

enum RenderMode { MODE_PICTURE, MODE_SHEET, MODE_SHEET_ALL, MODE_ANIMATE, MODE_TURNTABLE };

struct RenderOptions {
    // What the renderer shares with the viewer: the description, -m, -i, -s
    // and -r. The viewer's -v messages are not the renderer's (see verbose).
    Options viewer;
    const char *output = nullptr;
    int width = 640, height = 480;
    std::vector<ViewOp> ops;
    // The step to draw after the keys: at most one of frame, pose or time.
    long frame = -1;  // --frame: steps from the start
    long pose = -1;   // --pose: this pose reached ...
    long step = -1;   // --step: ... and this many steps on from it towards the next
    double time = -1; // --time: seconds at the playback rate
    bool show_shape = true, show_skeleton = false, show_orts = false;
    bool alpha_test = false;
    bool linear_filter = false;
    bool keep_proportions = false;
    bool status = false; // --status: the viewer's status line (key i)
    bool transparent = false;
    uint8_t background[3] = {0, 0, 0};
    RenderMode mode = MODE_PICTURE;
    int columns = 0; // contact sheet; 0 for about square
    int turntable_frames = 36;
    bool verbose = false; // -v: the EGL platform and the OpenGL renderer in use
    bool as_viewer = false; // --as-viewer: the viewer's command line, its start picture
    bool thumbnail = false; // --thumbnail: written in place; a shape file drawn alone
    // The figure framed by its extent over what the picture shows (the
    // thumbnail, sheets, animations, unless a view option sets the view).
    bool framed = false;
    bool view_option = false; // --turn, --zoom or --pan given
    bool size_given = false; // --size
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
// OUT; the options only a window has are left out with a notice.
void render_parse(int argc, char **argv, RenderOptions *options);
// The number of steps from the start to the step that --frame, --pose and
// --step or --time ask for, 0 when none; pose_count is the motion's.
long render_frame(const RenderOptions *options);

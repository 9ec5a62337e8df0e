// talvo_render: pictures of a character drawn by the viewer's own scene code
// (its start-up, display lists, textures, projection and key effects) into
// an offscreen context, with no window and no X server.
#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/diag.h"
#include "player/entry.h"
#include "player/history.h"
#include "player/input.h"
#include "player/options.h"
#include "player/playback.h"
#include "player/scene.h"
#include "player/texture.h"
#include "player/view.h"
#include "tools/render/offscreen.h"
#include "tools/render/output.h"
#include "tools/render/picture.h"
#include "tools/render/render_options.h"
#include "tools/render/shape_thumbnail.h"

// A contact sheet or an animation is made in memory and in pieces; a
// picture of more pixels than this is refused rather than allocated.
static const uint64_t PICTURE_PIXELS_MAX = (uint64_t)1 << 26;

static RenderOptions options;
// The output's temporary file, made before anything is loaded so that an
// output that cannot be written is told at once.
static FILE *output;

static void apply_op(const ViewOp &op)
{
    switch (op.kind) {
    case OP_ROTATE: view_turn(op.degrees, op.axis[0], op.axis[1], op.axis[2]); break;
    case OP_SCALE: view_zoom(op.factor); break;
    // The viewer's middle drag: the view box is 2 wide and high, picture
    // rows count downwards.
    case OP_PAN:
        view_pan(2.0f * (float)op.dx / (float)window_width, -2.0f * (float)op.dy / (float)window_height);
        break;
    case OP_STEP: step_motion(); break;
    case OP_BACK: history_back(); break;
    case OP_NEXT_MOTION: next_motion(); break;
    case OP_PREVIOUS_MOTION: previous_motion(); break;
    case OP_SHAPE: show_shape = !show_shape; break;
    case OP_SKELETON: show_skeleton = !show_skeleton; break;
    case OP_ORTS: show_orts = !show_orts; break;
    case OP_ALPHA: toggle_alpha_test(); break;
    case OP_FILTER: toggle_filter(); break;
    case OP_PROPORTIONS: view_keep_proportions(!keep_proportions); break;
    case OP_STATUS: options.status = !options.status; break;
    case OP_RESET: view_reset(); break;
    }
}

static void steps(long count)
{
    for (long i = 0; i < count; i++) step_motion();
}

// The viewer's status text (the same words as its key i shows) in the
// label font at the bottom left, as large as the picture's width allows.
// The viewer's own letters come from GLUT's bitmap font, which GLUT gives
// only after glutInit has opened an X display.
static void status_draw(Picture *picture)
{
    const char *text = status_text();
    int scale = (int)strlen(text) * 6 * 2 + 8 <= picture->width ? 2 : 1;
    label_draw(picture, 4, picture->height - 4 - label_height(scale), text, scale);
}

static void draw(Picture *picture)
{
    picture->width = options.width;
    picture->height = options.height;
    picture->rgba.resize((size_t)options.width * options.height * 4);
    scene_draw();
    offscreen_read(picture->rgba.data());
    if (options.status) status_draw(picture);
}

static std::string motion_label(const Motn *motion)
{
    return std::string(motion->motn.Name, strnlen(motion->motn.Name, sizeof motion->motn.Name));
}

// The viewer's start-up with the window replaced by the offscreen context
// and its reshape by the picture's size; the help overlay and the viewer's
// status list, whose letters need GLUT's font and so an X server, stay off.
static void render_start(void)
{
    bed_path = strdup(options.bed);
    FATAL_IF(!bed_path, "malloc(%u) failed", (unsigned)(strlen(options.bed) + 1));
    slerp_steps = options.slerp_steps;
    motion_name = options.motion;
    scale_textures = options.scale_textures;
    step_rate = options.rate;
    player_load();
    player_choose_motion();

    std::string error;
    if (!offscreen_open(options.width, options.height, &error)) {
        fprintf(stderr, "talvo_render: no offscreen OpenGL context: %s\n", error.c_str());
        exit(2);
    }
    if (options.verbose) {
        printf("EGL platform %s\n", offscreen_platform());
        print_gl_info();
    }
    texture_filter = options.linear_filter ? GL_LINEAR : GL_NEAREST;
    player_setup_scene();
    // What the viewer's reshape does but the help overlay.
    window_width = options.width;
    window_height = options.height;
    glViewport(0, 0, options.width, options.height);
    // As if k were pressed first: the kept proportions lie over every turn
    // and zoom, whenever they come.
    view_keep_proportions(options.keep_proportions);
    if (options.alpha_test) toggle_alpha_test();
    glClearColor(options.background[0] / 255.0f, options.background[1] / 255.0f, options.background[2] / 255.0f,
                 options.transparent ? 0.0f : 1.0f);
    show_shape = options.show_shape;
    show_skeleton = options.show_skeleton;
    show_orts = options.show_orts;
    show_help = false;
    show_status = false;
    for (const ViewOp &op : options.ops) apply_op(op);
}

static void write_png(const Picture &picture)
{
    if (!png_encode(output, picture, options.transparent)) output_fail("PNG encoding failed");
    output_commit();
}

static void render_picture(void)
{
    long frame = render_frame(&options);
    if (options.pose >= current_motion->motn.PoseCount) {
        fprintf(stderr, "talvo_render: motion %s has %d poses: no pose %ld\n", motion_label(current_motion).c_str(),
                current_motion->motn.PoseCount, options.pose);
        exit(2);
    }
    steps(frame);
    Picture picture;
    draw(&picture);
    write_png(picture);
}

// What the next steps start from: the transition's rotations and step and
// the limbs' pose angles. The slerp that ends a transition lands on its
// target up to rounding that depends on where it began, so a contact
// sheet's motions each start from the same state, that of the start-up,
// and every cell equals the single picture of its motion and pose.
struct PoseState {
    std::vector<Quaternion> a, b, itrp;
    std::vector<LimbAngle> angles;
    int32_t slerp_step;
};

static PoseState pose_save(void)
{
    int32_t n = sktr->skel->LimbCount;
    PoseState s;
    s.a.assign(sktr->AQuaternionList, sktr->AQuaternionList + n);
    s.b.assign(sktr->BQuaternionList, sktr->BQuaternionList + n);
    s.itrp.assign(sktr->ItrpQuaternionList, sktr->ItrpQuaternionList + n);
    for (int32_t i = 0; i < n; i++) s.angles.push_back(sktr->skel->LimbList[i].PoseAngle);
    s.slerp_step = sktr->SlerpStep;
    return s;
}

static void pose_restore(const PoseState &s)
{
    int32_t n = sktr->skel->LimbCount;
    std::copy(s.a.begin(), s.a.end(), sktr->AQuaternionList);
    std::copy(s.b.begin(), s.b.end(), sktr->BQuaternionList);
    std::copy(s.itrp.begin(), s.itrp.end(), sktr->ItrpQuaternionList);
    for (int32_t i = 0; i < n; i++) sktr->skel->LimbList[i].PoseAngle = s.angles[i];
    sktr->SlerpStep = s.slerp_step;
}

// Every pose of motion from its first, each once reached, from the state
// start.
static void sheet_motion(Motn *motion, const PoseState &start, std::vector<Picture> *cells,
                         std::vector<std::string> *labels)
{
    pose_restore(start);
    current_motion = motion;
    pose_no = 0;
    pose_pending = true;
    for (int p = 0; p < motion->motn.PoseCount; p++) {
        steps(options.slerp_steps);
        cells->emplace_back();
        draw(&cells->back());
        labels->push_back(motion_label(motion) + " pose " + std::to_string(p));
    }
}

static void too_large(const char *what, uint64_t pixels)
{
    fprintf(stderr, "talvo_render: %s of %llu pixels is too large\n", what, (unsigned long long)pixels);
    exit(2);
}

static void render_sheet(void)
{
    uint64_t cell_pixels = (uint64_t)options.width * options.height;
    uint64_t count = 0;
    Motn *first = options.mode == MODE_SHEET_ALL ? motion_head->next : current_motion;
    for (Motn *m = first; m; m = options.mode == MODE_SHEET_ALL ? m->next : nullptr)
        count += m->motn.PoseCount > 0 ? (uint64_t)m->motn.PoseCount : 0;
    if (count == 0) {
        fprintf(stderr, "talvo_render: no pose to put on a contact sheet\n");
        exit(2);
    }
    if (count * cell_pixels > PICTURE_PIXELS_MAX) too_large("a contact sheet", count * cell_pixels);
    std::vector<Picture> cells;
    std::vector<std::string> labels;
    const PoseState start = pose_save();
    for (Motn *m = first; m; m = options.mode == MODE_SHEET_ALL ? m->next : nullptr)
        sheet_motion(m, start, &cells, &labels);

    int columns = options.columns ? options.columns : (int)ceil(sqrt((double)cells.size()));
    if ((size_t)columns > cells.size()) columns = (int)cells.size();
    int rows = (int)((cells.size() + columns - 1) / columns);
    Picture sheet;
    sheet.width = columns * options.width;
    sheet.height = rows * options.height;
    if ((uint64_t)sheet.width * sheet.height > PICTURE_PIXELS_MAX)
        too_large("a contact sheet", (uint64_t)sheet.width * sheet.height);
    sheet.rgba.assign((size_t)sheet.width * sheet.height * 4, 0);
    int scale = options.width >= 320 ? 2 : 1;
    for (size_t i = 0; i < cells.size(); i++) {
        int x0 = (int)(i % columns) * options.width, y0 = (int)(i / columns) * options.height;
        size_t row = (size_t)options.width * 4;
        for (int y = 0; y < options.height; y++)
            memcpy(&sheet.rgba[((size_t)(y0 + y) * sheet.width + x0) * 4], &cells[i].rgba[y * row], row);
        label_draw(&sheet, x0 + 2 * scale, y0 + 2 * scale, labels[i].c_str(), scale);
    }
    write_png(sheet);
}

// Frame i of n at the rate, in whole centiseconds that add up to the
// right time over the animation.
static int frame_delay(long i)
{
    double per_step = 100.0 / options.rate;
    return (int)(lround((i + 1) * per_step) - lround(i * per_step));
}

static void render_animation(void)
{
    GifWriter *gif = gif_begin(output, options.width, options.height);
    if (!gif) output_fail("GIF encoding failed");
    Picture frame;
    long frames;
    if (options.mode == MODE_ANIMATE) {
        // From pose 0 reached round to pose 0 again, so the loop is seamless.
        steps(render_frame(&options) + options.slerp_steps);
        frames = (long)(current_motion->motn.PoseCount > 0 ? current_motion->motn.PoseCount : 1) * options.slerp_steps;
    } else {
        steps(render_frame(&options));
        frames = options.turntable_frames;
    }
    for (long i = 0; i < frames; i++) {
        if (options.mode == MODE_ANIMATE) step_motion();
        draw(&frame);
        if (!gif_frame(gif, frame, frame_delay(i), options.transparent)) output_fail("GIF encoding failed");
        // About the model's vertical axis, as the key x turns it.
        if (options.mode == MODE_TURNTABLE) view_turn(360.0f / (float)frames, 0.0f, 0.0f, 1.0f);
    }
    if (!gif_end(gif)) output_fail("GIF encoding failed");
    output_commit();
}

int main(int argc, char **argv)
{
    render_parse(argc, argv, &options);
    bool animated = options.mode == MODE_ANIMATE || options.mode == MODE_TURNTABLE;
    size_t length = strlen(options.output);
    if (animated && (length < 4 || strcmp(options.output + length - 4, ".gif") != 0)) {
        fprintf(stderr, "talvo_render: bad value for -o: %s (an animation is written as .gif)\n%s", options.output,
                render_usage);
        exit(2);
    }
    output = options.thumbnail ? output_begin_in_place(options.output) : output_begin(options.output);
    if (options.thumbnail && shape_file(options.bed)) {
        shape_thumbnail(&options, output);
        return 0;
    }
    render_start();
    switch (options.mode) {
    case MODE_PICTURE: render_picture(); break;
    case MODE_SHEET:
    case MODE_SHEET_ALL: render_sheet(); break;
    case MODE_ANIMATE:
    case MODE_TURNTABLE: render_animation(); break;
    }
    offscreen_close();
    return 0;
}

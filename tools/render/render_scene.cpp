// The renderer's pictures: the viewer's scene code (its start-up, display
// lists, textures, projection and key effects) drawn into the current
// context and read back.
#include "tools/render/render_scene.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "lib/pose.h"
#include "scene/draw.h"
#include "scene/frame.h"
#include "scene/history.h"
#include "scene/options.h"
#include "scene/setup.h"
#include "scene/shape.h"
#include "scene/step.h"
#include "scene/texture.h"
#include "scene/view.h"

// A contact sheet or an animation is made in memory and in pieces; a
// picture of more pixels than this is refused rather than allocated.
static const uint64_t PICTURE_PIXELS_MAX = (uint64_t)1 << 26;

// Steps as scene_step makes them, without their lists: the lists, most of
// a large figure's step, are compiled once, from the last step, when the
// picture is drawn (draw), and not at all when the next thing the picture
// does is step again or measure. The lists depend on nothing but the
// records, so the picture is the same as after every step's own.
static void steps(Render *render, long count)
{
    Scene *scene = &render->scene;
    for (long i = 0; i < count; i++) {
        StepState state = step_state(scene);
        step_records(scene, &state, scene->instance);
        step_commit(scene, &state);
    }
    if (count > 0) render->lists_stale = true;
}

static void apply_op(Render *render, const ViewOp &op)
{
    Scene *scene = &render->scene;
    switch (op.kind) {
    case OP_ROTATE: view_turn(scene, op.degrees, op.axis[0], op.axis[1], op.axis[2]); break;
    case OP_SCALE: view_zoom(scene, op.factor); break;
    // The viewer's middle drag: the view box is 2 wide and high, picture
    // rows count downwards.
    case OP_PAN:
        view_pan(scene, 2.0f * (float)op.dx / (float)render->job->width,
                 -2.0f * (float)op.dy / (float)render->job->height);
        break;
    case OP_STEP: steps(render, 1); break;
    case OP_BACK: history_back(scene); break;
    case OP_NEXT_MOTION: scene_next_motion(scene); break;
    case OP_PREVIOUS_MOTION: scene_previous_motion(scene); break;
    case OP_SHAPE: scene->layers.shape = !scene->layers.shape; break;
    case OP_SKELETON: scene->layers.skeleton = !scene->layers.skeleton; break;
    case OP_ORTS: scene->layers.orts = !scene->layers.orts; break;
    case OP_ALPHA: scene_toggle_alpha_test(scene); break;
    case OP_FILTER: toggle_filter(scene); break;
    case OP_PROPORTIONS: view_keep_proportions(scene, !scene->view.keep_proportions); break;
    case OP_STATUS: render->status = !render->status; break;
    case OP_RESET: view_reset(scene); break;
    }
}

// The current context's picture, RGBA, top row first.
static void picture_read(Picture *picture, int width, int height)
{
    picture->width = width;
    picture->height = height;
    picture->rgba.resize((size_t)width * height * 4);
    std::vector<uint8_t> bottom_up(picture->rgba.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    const size_t row = (size_t)width * 4;
    for (int y = 0; y < height; y++) memcpy(&picture->rgba[y * row], &bottom_up[(size_t)(height - 1 - y) * row], row);
}

// The viewer's status text (the same words as its key i shows) in the
// label font at the bottom left, as large as the picture's width allows.
// The viewer's own letters come from GLUT's bitmap font, which GLUT gives
// only after glutInit has opened an X display.
static void status_draw(const Render *render, Picture *picture)
{
    char text[512];
    status_text(&render->scene, text, sizeof text);
    int scale = (int)strlen(text) * 6 * 2 + 8 <= picture->width ? 2 : 1;
    label_draw(picture, 4, picture->height - 4 - label_height(scale), text, scale);
}

void render_draw(Render *render)
{
    if (render->lists_stale) scene_compile(&render->scene);
    render->lists_stale = false;
    scene_draw(&render->scene);
}

// Each factor x factor block of big, one pixel of small: the colours
// weighed by their coverage (alpha), so that the background's colour under
// a transparent pixel does not bleed into the figure's edge.
static void box_filter(const Picture &big, int factor, Picture *small)
{
    small->width = big.width / factor;
    small->height = big.height / factor;
    small->rgba.resize((size_t)small->width * small->height * 4);
    const uint32_t count = (uint32_t)factor * factor;
    for (int y = 0; y < small->height; y++)
        for (int x = 0; x < small->width; x++) {
            uint32_t weighed[3] = {0, 0, 0}, plain[3] = {0, 0, 0}, alpha = 0;
            for (int j = 0; j < factor; j++) {
                const uint8_t *p = &big.rgba[(((size_t)y * factor + j) * big.width + (size_t)x * factor) * 4];
                for (int i = 0; i < factor; i++, p += 4) {
                    for (int c = 0; c < 3; c++) {
                        weighed[c] += (uint32_t)p[c] * p[3];
                        plain[c] += p[c];
                    }
                    alpha += p[3];
                }
            }
            uint8_t *out = &small->rgba[((size_t)y * small->width + x) * 4];
            for (int c = 0; c < 3; c++)
                out[c] = (uint8_t)(alpha ? (weighed[c] + alpha / 2) / alpha : (plain[c] + count / 2) / count);
            out[3] = (uint8_t)((alpha + count / 2) / count);
        }
}

void render_read(Render *render, Picture *picture)
{
    int width, height;
    render_job_draw_size(render->job, &width, &height);
    const int factor = width / render->job->width;
    if (factor == 1) {
        picture_read(picture, width, height);
    } else {
        Picture big;
        picture_read(&big, width, height);
        box_filter(big, factor, picture);
    }
}

static void draw(Render *render, Picture *picture)
{
    render_draw(render);
    render_read(render, picture);
    if (render->status) status_draw(render, picture);
}

static std::string motion_label(const Motn *motion)
{
    return std::string(motion->motn.Name, strnlen(motion->motn.Name, sizeof motion->motn.Name));
}

// A cell's label: the motion and the place of its step, numbered as the
// status line and -v number it.
static std::string place_label(const Scene *scene)
{
    const PosePlace place = scene_pose_place(scene);
    std::string label = motion_label(scene->pose.motion);
    label += place.before_first ? " before pose 0" : " pose " + std::to_string(place.pose);
    if (place.step > 0) label += " step " + std::to_string(place.step);
    return label;
}

void render_load(Render *render, const RenderJob *job)
{
    render->job = job;
    render->status = job->status;
    scene_init(&render->scene, &job->viewer);
    scene_load(&render->scene);
    scene_choose_motion(&render->scene);
}

void render_use(Render *render, const RenderJob *job, Character *character)
{
    render->job = job;
    render->status = job->status;
    scene_init(&render->scene, &job->viewer);
    scene_use(&render->scene, character);
    scene_choose_motion(&render->scene);
}

// The viewer's start-up with the window replaced by the current context and
// its reshape by the picture's size; the help overlay and the viewer's
// status list, whose letters need GLUT's font and so an X server, stay off.
void render_setup(Render *render)
{
    const RenderJob &job = *render->job;
    Scene *scene = &render->scene;
    scene->texture_filter = job.linear_filter ? GL_LINEAR : GL_NEAREST;
    scene->back_end = render->back_end;
    scene_setup_gl(scene);
    render->lists_stale = true;
    int width, height;
    render_job_draw_size(&job, &width, &height);
    scene_resize(scene, width, height);
    // As if k were pressed first: the kept proportions lie over every turn
    // and zoom, whenever they come.
    view_keep_proportions(scene, job.keep_proportions);
    if (job.alpha_test) scene_toggle_alpha_test(scene);
    glClearColor(job.background[0] / 255.0f, job.background[1] / 255.0f, job.background[2] / 255.0f,
                 job.transparent ? 0.0f : 1.0f);
    scene->layers.shape = job.show_shape;
    scene->layers.skeleton = job.show_skeleton;
    scene->layers.orts = job.show_orts;
    scene->layers.help = false;
    scene->layers.status = false;
    for (const ViewOp &op : job.ops) apply_op(render, op);
}

void render_frame_figure(Render *render)
{
    FigureBox box;
    figure_box_add(&box, &render->scene, 0.0f);
    view_frame(&render->scene, &box, 0, 0, render->scene.width, render->scene.height, RENDER_FRAME_MARGIN);
}

bool render_picture(Render *render, Picture *picture, std::string *error)
{
    const Motn *motion = render->scene.pose.motion;
    if (render->job->pose >= motion->motn.PoseCount) {
        char text[128];
        snprintf(text, sizeof text, "motion %s has %d poses: no pose %ld", motion_label(motion).c_str(),
                 motion->motn.PoseCount, render->job->pose);
        *error = text;
        return false;
    }
    steps(render, render_frame(render->job));
    if (render->job->framed) render_frame_figure(render);
    draw(render, picture);
    return true;
}

// Every pose of motion from its first, each once reached, from the state
// start. The slerp that ends a transition lands on its target up to
// rounding that depends on where it began, so a contact sheet's motions
// each start from the same state, that of the start-up, and every cell
// equals the single picture of its motion and pose.
// With box, the poses are only measured into it, nothing drawn.
static void sheet_motion(Render *render, Motn *motion, const Pose *start, std::vector<Picture> *cells,
                         std::vector<std::string> *labels, FigureBox *box)
{
    Scene *scene = &render->scene;
    pose_copy(scene->instance, start);
    scene->pose = PoseCursor{motion, 0, true, {nullptr, 0}, {nullptr, 0}};
    for (int p = 0; p < motion->motn.PoseCount; p++) {
        steps(render, render->job->viewer.slerp_steps);
        if (box) {
            figure_box_add(box, scene, 0.0f);
            continue;
        }
        cells->emplace_back();
        draw(render, &cells->back());
        labels->push_back(place_label(&render->scene));
    }
}

static bool too_large(const char *what, uint64_t pixels, std::string *error)
{
    *error = std::string(what) + " of " + std::to_string((unsigned long long)pixels) + " pixels is too large";
    return false;
}

// A cell's label: twice the font's size in wide cells; the strip at the
// top of the cell that it takes.
static int sheet_label_scale(int cell_width)
{
    return cell_width >= 320 ? 2 : 1;
}

static int sheet_label_strip(int cell_width)
{
    const int scale = sheet_label_scale(cell_width);
    return 2 * scale + label_height(scale);
}

// The cells side by side in rows, each with its label.
static bool sheet_compose(const RenderJob &job, const std::vector<Picture> &cells,
                          const std::vector<std::string> &labels, Picture *sheet, std::string *error)
{
    int columns = job.columns ? job.columns : (int)ceil(sqrt((double)cells.size()));
    if ((size_t)columns > cells.size()) columns = (int)cells.size();
    int rows = (int)((cells.size() + columns - 1) / columns);
    sheet->width = columns * job.width;
    sheet->height = rows * job.height;
    if ((uint64_t)sheet->width * sheet->height > PICTURE_PIXELS_MAX)
        return too_large("a contact sheet", (uint64_t)sheet->width * sheet->height, error);
    sheet->rgba.assign((size_t)sheet->width * sheet->height * 4, 0);
    const int scale = sheet_label_scale(job.width);
    for (size_t i = 0; i < cells.size(); i++) {
        int x0 = (int)(i % columns) * job.width, y0 = (int)(i / columns) * job.height;
        size_t row = (size_t)job.width * 4;
        for (int y = 0; y < job.height; y++)
            memcpy(&sheet->rgba[((size_t)(y0 + y) * sheet->width + x0) * 4], &cells[i].rgba[y * row], row);
        label_draw(sheet, x0 + 2 * scale, y0 + 2 * scale, labels[i].c_str(), scale);
    }
    return true;
}

bool render_sheet(Render *render, Picture *sheet, std::string *error)
{
    const RenderJob &job = *render->job;
    Scene *scene = &render->scene;
    const bool all = job.mode == MODE_SHEET_ALL;
    uint64_t cell_pixels = (uint64_t)job.width * job.height;
    uint64_t count = 0;
    Motn *first = all ? scene->character->motions->next : scene->pose.motion;
    for (Motn *m = first; m; m = all ? m->next : nullptr)
        count += m->motn.PoseCount > 0 ? (uint64_t)m->motn.PoseCount : 0;
    if (count == 0) {
        *error = "no pose to put on a contact sheet";
        return false;
    }
    if (count * cell_pixels > PICTURE_PIXELS_MAX) return too_large("a contact sheet", count * cell_pixels, error);
    std::vector<Picture> cells;
    std::vector<std::string> labels;
    Pose *start = pose_clone(scene->instance);
    // One framing for the whole sheet, over every pose on it, below the
    // labels: every cell shows the figure at the same size and place.
    if (job.framed) {
        FigureBox box;
        for (Motn *m = first; m; m = all ? m->next : nullptr) sheet_motion(render, m, start, nullptr, nullptr, &box);
        view_frame(scene, &box, 0, sheet_label_strip(job.width), job.width, job.height,
                   RENDER_FRAME_MARGIN);
    }
    for (Motn *m = first; m; m = all ? m->next : nullptr) sheet_motion(render, m, start, &cells, &labels, nullptr);
    pose_free(start);
    return sheet_compose(job, cells, labels, sheet, error);
}

// Frame i at the rate, in whole centiseconds that add up to the right time
// over the animation.
static int frame_delay(double rate, long i)
{
    double per_step = 100.0 / rate;
    return (int)(lround((i + 1) * per_step) - lround(i * per_step));
}

// One framing for every frame of the animation, so the figure keeps its
// size from frame to frame: a motion's frames are stepped through once to
// measure them and the step state put back; a turntable's are the one
// state turned.
static void animation_frame(Render *render, long frames)
{
    const RenderJob &job = *render->job;
    Scene *scene = &render->scene;
    FigureBox box;
    if (job.mode == MODE_ANIMATE) {
        Pose *start = pose_clone(scene->instance);
        const PoseCursor cursor = scene->pose;
        for (long i = 0; i < frames; i++) {
            steps(render, 1);
            figure_box_add(&box, scene, 0.0f);
        }
        pose_copy(scene->instance, start);
        scene->pose = cursor;
        pose_free(start);
    } else {
        for (long i = 0; i < frames; i++) figure_box_add(&box, scene, 360.0f * (float)i / (float)frames);
    }
    view_frame(scene, &box, 0, 0, job.width, job.height, RENDER_FRAME_MARGIN);
}

bool render_animation(Render *render, GifWriter *gif, std::string *error)
{
    const RenderJob &job = *render->job;
    Scene *scene = &render->scene;
    const int slerp_steps = job.viewer.slerp_steps;
    Picture frame;
    long frames;
    if (job.mode == MODE_ANIMATE) {
        // From pose 0 reached round to pose 0 again, so the loop is seamless.
        // Each frame steps before it is drawn.
        steps(render, render_frame(&job) + slerp_steps);
        const int poses = scene->pose.motion->motn.PoseCount;
        frames = (long)(poses > 0 ? poses : 1) * slerp_steps;
    } else {
        steps(render, render_frame(&job));
        frames = job.turntable_frames;
    }
    if (job.framed) animation_frame(render, frames);
    for (long i = 0; i < frames; i++) {
        if (job.mode == MODE_ANIMATE) steps(render, 1);
        draw(render, &frame);
        if (!gif_frame(gif, frame, frame_delay(job.viewer.step_rate, i), job.transparent)) {
            *error = "GIF encoding failed";
            return false;
        }
        // About the model's vertical axis, as the key x turns it.
        if (job.mode == MODE_TURNTABLE) view_turn(scene, 360.0f / (float)frames, 0.0f, 0.0f, 1.0f);
    }
    return true;
}

static bool write_failed(RenderError *error, const char *text)
{
    *error = RenderError{RENDER_NOT_WRITTEN, text};
    return false;
}

static bool write_animation(Render *render, FILE *file, RenderError *error)
{
    GifWriter *gif = gif_begin(file, render->job->width, render->job->height);
    if (!gif) return write_failed(error, "GIF encoding failed");
    std::string text;
    if (!render_animation(render, gif, &text)) {
        gif_end(gif);
        return write_failed(error, text.c_str());
    }
    if (!gif_end(gif)) return write_failed(error, "GIF encoding failed");
    return true;
}

bool render_run(Render *render, FILE *file, RenderError *error)
{
    const RenderJob *job = render->job;
    if (render_job_animated(job)) return write_animation(render, file, error);
    Picture picture;
    std::string text;
    const bool sheet = job->mode == MODE_SHEET || job->mode == MODE_SHEET_ALL;
    if (!(sheet ? render_sheet(render, &picture, &text) : render_picture(render, &picture, &text))) {
        *error = RenderError{RENDER_NOT_DRAWN, text};
        return false;
    }
    if (!png_write_picture(file, picture, job->transparent)) return write_failed(error, "PNG encoding failed");
    return true;
}

void render_free(Render *render)
{
    scene_free(&render->scene);
}

void render_end(Render *render)
{
    if (!render->job) return;
    scene_release_gl(&render->scene);
    render->scene.character = nullptr;
    scene_free(&render->scene);
    const SceneBackEnd back_end = render->back_end;
    *render = Render();
    render->back_end = back_end;
}

#include "tools/gallery/pages/pictures.h"

#include <errno.h>
#include <stdio.h>
#include <stdint.h>
#include <string.h>

#include <EGL/egl.h>

#include <vector>

#include "lib/diag.h"
#include "tools/gallery/pages/pages.h"
#include "tools/kit/label.h"
#include "scene/step.h"
#include "tools/render/render_scene.h"

// The pictures are talvo_render's for these command lines:
//   --thumbnail 256 character.bed thumbnail.png
//   character.bed --sheet-all --size 160x120 --zoom 3 --background 203040 -o sheet.png
//   character.bed --animate --size 240x180 -k --zoom 3 --background 203040 -o motion.gif
// The thumbnail is a file manager's large one; the sheet's cells and the
// animations are small enough for a page of many motions, the figure
// filling them (three presses of the viewer's zoom key) on the pages'
// background. Their views are set, so neither is framed.
static const int THUMBNAIL_SIZE = 256;
static const int SHEET_WIDTH = 160, SHEET_HEIGHT = 120;
static const int ANIMATION_WIDTH = 240, ANIMATION_HEIGHT = 180;
static const long ZOOM_PRESSES = 3;
static const uint8_t PAGE_BACKGROUND[3] = {0x20, 0x30, 0x40};
// Room for a fatal report met while drawing (an allocation, a motion).
static const size_t REPORT_SIZE = 8192;

static void page_job(RenderJob *job, RenderMode mode, int width, int height)
{
    job->mode = mode;
    job->width = width;
    job->height = height;
    render_job_zoom(job, ZOOM_PRESSES);
    memcpy(job->background, PAGE_BACKGROUND, sizeof job->background);
}

void pictures_jobs(GalleryPictures *pictures)
{
    *pictures = GalleryPictures();
    render_job_thumbnail(&pictures->thumbnail, THUMBNAIL_SIZE);
    page_job(&pictures->sheet, MODE_SHEET_ALL, SHEET_WIDTH, SHEET_HEIGHT);
    page_job(&pictures->animation, MODE_ANIMATE, ANIMATION_WIDTH, ANIMATION_HEIGHT);
    pictures->animation.keep_proportions = true;
}

void picture_context_open(PictureContext *context, const GalleryPictures *pictures)
{
    const RenderJob *kinds[PICTURE_KINDS] = {&pictures->thumbnail, &pictures->sheet, &pictures->animation};
    for (int k = 0; k < PICTURE_KINDS; k++) {
        int width, height;
        render_job_draw_size(kinds[k], &width, &height);
        if (!offscreen_open(&context->kinds[k], width, height, &context->error)) {
            context->error = "no offscreen OpenGL context: " + context->error;
            for (int j = 0; j < k; j++) offscreen_close(&context->kinds[j]);
            return;
        }
    }
    context->open = true;
}

void picture_context_close(PictureContext *context)
{
    if (!context->open) return;
    for (Offscreen &o : context->kinds) {
        eglMakeCurrent(o.display, o.surface, o.surface, o.context);
        offscreen_close(&o);
    }
    context->open = false;
}

// Makes the kind's context current.
static bool picture_context_use(PictureContext *context, int kind, std::string *report)
{
    const Offscreen *o = &context->kinds[kind];
    if (eglMakeCurrent(o->display, o->surface, o->surface, o->context)) return true;
    char text[64];
    snprintf(text, sizeof text, "eglMakeCurrent failed (EGL error 0x%04x)\n", (unsigned)eglGetError());
    *report = text;
    return false;
}

// One picture being drawn, as diag_try's body sees it.
struct Drawing {
    const RenderJob *job;
    Character *character;
    Render render;
    FILE *file;
    bool drawn;
    RenderError error;
};

static void drawing_run(void *context)
{
    Drawing *d = (Drawing *)context;
    render_use(&d->render, d->job, d->character);
    render_setup(&d->render);
    d->drawn = render_run(&d->render, d->file, &d->error);
}

// Draws one picture of c into path in the kind's pbuffer, with an instance
// of c of its own.
static bool draw_one(PictureContext *context, int kind, const RenderJob *job, Character *c,
                     const std::string &path, std::string *report)
{
    if (!picture_context_use(context, kind, report)) return false;
    Drawing d = {job, c, Render(), fopen(path.c_str(), "wb"), false, {}};
    if (!d.file) {
        *report = "cannot write " + path + ": " + strerror(errno) + "\n";
        return false;
    }
    char fatal[REPORT_SIZE];
    bool survived = diag_try(drawing_run, &d, fatal, sizeof fatal);
    render_end(&d.render);
    // A write that failed is told by the system's reason (a full disk), not
    // by what the encoder made of it.
    errno = 0;
    bool written = !ferror(d.file);
    int write_error = errno;
    bool closed = fclose(d.file) == 0 && written;
    if (!closed && !write_error) write_error = errno ? errno : EIO;
    if (!survived) *report = fatal;
    else if (!closed) *report = "cannot write " + path + ": " + strerror(write_error) + "\n";
    else if (!d.drawn) *report = d.error.text + "\n";
    return survived && d.drawn && closed;
}

bool pictures_draw(const GalleryPictures *pictures, PictureContext *context, Character *c, const std::string &bed,
                   const Summary *summary, const std::string &dir, const std::atomic<bool> *stop, std::string *report)
{
    if (!context->open) {
        *report = context->error + "\n";
        return false;
    }
    // The description by its absolute path, so that a kep.bed plays the
    // motion asked for (the viewer's rule for a bare kep.bed is STAND_2).
    std::string path = bed;
    RenderJob thumbnail = pictures->thumbnail, sheet = pictures->sheet, animation = pictures->animation;
    thumbnail.viewer.bed_path = sheet.viewer.bed_path = animation.viewer.bed_path = &path[0];
    bool made = draw_one(context, PICTURE_THUMBNAIL, &thumbnail, c, dir + "/thumbnail.png", report);
    if (made && !summary->motions.empty()) made = draw_one(context, PICTURE_SHEET, &sheet, c, dir + "/sheet.png", report);
    for (size_t i = 0; made && i < summary->motions.size(); i++) {
        if (stop->load()) {
            *report = "interrupted\n";
            made = false;
            break;
        }
        animation.viewer.motion_name = summary->motions[i].bytes.c_str();
        made = draw_one(context, PICTURE_ANIMATION, &animation, c, dir + "/" + page_motion_file(i), report);
    }
    return made;
}

bool pictures_thumbnail(const GalleryPictures *pictures, PictureContext *context, Character *c, const std::string &bed,
                        const std::string &path, std::string *report)
{
    if (!context->open) {
        *report = context->error + "\n";
        return false;
    }
    std::string name = bed;
    RenderJob thumbnail = pictures->thumbnail;
    thumbnail.viewer.bed_path = &name[0];
    return draw_one(context, PICTURE_THUMBNAIL, &thumbnail, c, path, report);
}

// The steps measured, as diag_try's body sees them.
struct Measuring {
    const RenderJob *job;
    Character *character;
    Render render;
    double *box;
    bool any;
};

static void box_add(Measuring *m, const Pose *pose)
{
    for (int32_t i = 0; i < pose->VertexCount; i++) {
        const double p[3] = {pose->VertexList[i].x, pose->VertexList[i].y, pose->VertexList[i].z};
        for (int k = 0; k < 3; k++) {
            if (!m->any || p[k] < m->box[k]) m->box[k] = p[k];
            if (!m->any || p[k] > m->box[k + 3]) m->box[k + 3] = p[k];
        }
        m->any = true;
    }
}

static void measuring_run(void *context)
{
    Measuring *m = (Measuring *)context;
    render_use(&m->render, m->job, m->character);
    Scene *scene = &m->render.scene;
    Pose *start = pose_clone(scene->instance);
    box_add(m, scene->instance);
    for (Motn *motion = scene->character->motions->next; motion; motion = motion->next) {
        pose_copy(scene->instance, start);
        scene->pose = PoseCursor{motion, 0, true, {nullptr, 0}, {nullptr, 0}};
        for (long i = 0; i < (long)motion->motn.PoseCount * m->job->viewer.slerp_steps; i++) {
            StepState state = step_state(scene);
            step_records(scene, &state, scene->instance);
            step_commit(scene, &state);
            box_add(m, scene->instance);
        }
    }
    pose_copy(scene->instance, start);
    pose_free(start);
}

bool pictures_pose_box(const GalleryPictures *pictures, Character *c, const std::string &bed, double box[6],
                       std::string *report)
{
    std::string path = bed;
    RenderJob job = pictures->sheet;
    job.viewer.bed_path = &path[0];
    Measuring m = {&job, c, Render(), box, false};
    char fatal[REPORT_SIZE];
    bool survived = diag_try(measuring_run, &m, fatal, sizeof fatal);
    render_end(&m.render);
    if (!survived) *report = fatal;
    return survived && m.any;
}

bool gallery_draw(void *drawer, const CharacterJob *job, Character *c, const std::string &dir,
                  CharacterOutcome *outcome)
{
    GalleryDrawer *d = (GalleryDrawer *)drawer;
    double box[6];
    if (pictures_draw(&d->pictures, &d->context, c, job->bed, &outcome->summary, dir, job->stop, &outcome->report) &&
        pictures_pose_box(&d->pictures, c, job->bed, box, &outcome->report)) {
        outcome->summary.box.assign(box, box + 6);
        return true;
    }
    // No context: no character can be drawn in this process.
    outcome->cause = !d->context.open ? CAUSE_WORKER : gallery_failure_cause(outcome->report);
    if (job->stop->load()) {
        outcome->interrupted = true;
        outcome->report.clear();
    }
    return false;
}

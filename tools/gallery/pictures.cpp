/*
 * Draws a character's thumbnail, pose sheet and motion animations to files, with options parsed
 * from fixed command lines. The options come first, since picture_context_open sizes one offscreen
 * surface per kind from them. Each picture then goes through draw_one, which makes the kind's
 * context current, draws under diag_try and puts the character's pose back. The pictures share one
 * Character, so that restore is what lets the next one start from the same pose. The first failure
 * ends the character's drawing and leaves its reason in the report.
 */
#include "tools/gallery/pictures.h"

#include <stdio.h>
#include <stdlib.h>

#include <EGL/egl.h>

#include <vector>

#include "lib/diag.h"
#include "lib/pose.h"
#include "tools/gallery/pages.h"
#include "tools/kit/label.h"
#include "tools/render/render_scene.h"

// The talvo_render command lines whose pictures these are. The thumbnail
// is a file manager's large one; the sheet's cells and the animations are
// small enough for a page of many motions, the figure filling them (three
// presses of the viewer's zoom key) on the pages' background.
static const std::vector<std::string> THUMBNAIL = {"--thumbnail", "256", "character.bed", "thumbnail.png"};
static const std::vector<std::string> SHEET = {"character.bed", "--sheet-all", "--size", "160x120", "--zoom", "3",
                                               "--background", "203040", "-o", "sheet.png"};
static const std::vector<std::string> ANIMATION = {"character.bed", "--animate", "--size", "240x180", "-k", "--zoom",
                                                   "3", "--background", "203040", "-o", "motion.gif"};
// Room for a fatal report met while drawing (an allocation, a motion).
static const size_t REPORT_SIZE = 8192;

// Builds an argument vector as main would get it: the program's name, the words, then a null that
// argc leaves out. THUMBNAIL's 4 words give 6 entries and an argc of 5.
static void parse(const std::vector<std::string> &words, RenderOptions *options)
{
    // The parser takes writable char pointers and the word lists are const, so it gets copies,
    // which live only until this function returns.
    std::vector<std::string> copies = words;
    std::vector<char *> argv = {(char *)"talvo_render"};
    for (std::string &w : copies) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    render_parse((int)argv.size() - 1, argv.data(), options);
    // The parser's copy of the placeholder path; each picture names its own.
    free(options->viewer.bed_path);
    // The pointer was just freed; cleared, it cannot be used or freed again through the copies of
    // these options made for each character.
    options->viewer.bed_path = nullptr;
    options->output = nullptr;
}

void pictures_options(GalleryPictures *pictures)
{
    parse(THUMBNAIL, &pictures->thumbnail);
    parse(SHEET, &pictures->sheet);
    parse(ANIMATION, &pictures->animation);
}

void picture_context_open(PictureContext *context, const GalleryPictures *pictures)
{
    // In the order of the PICTURE_ constants, because k indexes both this list and the context's
    // kinds.
    const RenderOptions *kinds[PICTURE_KINDS] = {&pictures->thumbnail, &pictures->sheet, &pictures->animation};
    for (int k = 0; k < PICTURE_KINDS; k++) {
        if (!offscreen_open(&context->kinds[k], kinds[k]->width, kinds[k]->height, &context->error)) {
            context->error = "no offscreen OpenGL context: " + context->error;
            // A context opens whole or not at all: if the animation's surface (k = 2) fails, the
            // thumbnail's and the sheet's are closed again and open is not set.
            for (int j = 0; j < k; j++) offscreen_close(&context->kinds[j]);
            return;
        }
    }
    context->open = true;
}

void picture_context_close(PictureContext *context)
{
    // open is cleared at the end, so a second close does nothing, nor does one after a failed
    // open, which has already closed its surfaces.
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
    // eglGetError tells of the thread's latest EGL call, so it is read before any other one is
    // made.
    snprintf(text, sizeof text, "eglMakeCurrent failed (EGL error 0x%04x)\n", (unsigned)eglGetError());
    *report = text;
    return false;
}

// One picture being drawn, as diag_try's body sees it.
struct Drawing {
    const RenderOptions *options;
    Character *character;
    Render render;
    FILE *file;
    bool drawn;
    // Reported only when the body ran to its end with drawn false; a fatal report takes precedence
    // over it.
    std::string error;
};

// The part of a picture that may end in a fatal report. An animation is encoded while it is drawn,
// so its writer is begun first; a still picture is drawn whole and then encoded. The thumbnail,
// being neither an animation nor a sheet, goes through render_picture.
static void drawing_run(void *context)
{
    Drawing *d = (Drawing *)context;
    render_use(&d->render, d->options, d->character);
    render_setup(&d->render);
    const RenderOptions &o = *d->options;
    if (o.mode == MODE_ANIMATE) {
        GifWriter *gif = gif_begin(d->file, o.width, o.height);
        if (!gif) {
            d->error = "GIF encoding failed";
            return;
        }
        d->drawn = render_animation(&d->render, gif, &d->error);
        // gif_end is called even after a failed drawing, but its own failure is recorded only when
        // the drawing succeeded, so that the renderer's error is not overwritten.
        if (!gif_end(gif) && d->drawn) {
            d->drawn = false;
            d->error = "GIF encoding failed";
        }
        return;
    }
    Picture picture;
    d->drawn = o.mode == MODE_SHEET_ALL ? render_sheet(&d->render, &picture, &d->error)
                                        : render_picture(&d->render, &picture, &d->error);
    if (d->drawn && !png_write_picture(d->file, picture, o.transparent)) {
        d->drawn = false;
        d->error = "PNG encoding failed";
    }
}

// Draws one picture of c into path in the kind's pbuffer; c's pose is
// then as it was before.
static bool draw_one(PictureContext *context, int kind, const RenderOptions *options, Character *c,
                     const PoseSnapshot *start, const std::string &path, std::string *report)
{
    // Before the file is opened, since fopen with "wb" empties an existing file: a context that
    // cannot be used leaves the old picture alone.
    if (!picture_context_use(context, kind, report)) return false;
    Drawing d = {options, c, Render(), fopen(path.c_str(), "wb"), false, ""};
    if (!d.file) {
        *report = "cannot write " + path + "\n";
        return false;
    }
    char fatal[REPORT_SIZE];
    bool survived = diag_try(drawing_run, &d, fatal, sizeof fatal);
    render_end(&d.render);
    // Done whether or not the drawing survived, as the next picture uses the same character. The
    // deform follows the restore because it works from the skeleton just put back.
    pose_restore(start, c->sktr);
    skel_deform_from_angles(c->sktr, c->retr, c->sntr);
    // Buffered bytes may reach the disk only here, so a full disk can show up first as a failed
    // close, and that fails the picture.
    bool closed = fclose(d.file) == 0;
    if (!survived) *report = fatal;
    else if (!d.drawn) *report = d.error + "\n";
    else if (!closed) *report = "cannot write " + path + "\n";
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
    // Copies, because the paths and motion names set below are pointers into this call's strings,
    // which must not stay behind in the shared options.
    RenderOptions thumbnail = pictures->thumbnail, sheet = pictures->sheet, animation = pictures->animation;
    thumbnail.viewer.bed_path = sheet.viewer.bed_path = animation.viewer.bed_path = &path[0];
    PoseSnapshot start = {};
    pose_alloc(&start, c->sktr->skel->LimbCount);
    // Taken before the first picture, while c still has the pose it came with; draw_one goes back
    // to it after each.
    pose_save(&start, c->sktr);
    bool made = draw_one(context, PICTURE_THUMBNAIL, &thumbnail, c, &start, dir + "/thumbnail.png", report);
    if (made && !summary->motions.empty()) made = draw_one(context, PICTURE_SHEET, &sheet, c, &start, dir + "/sheet.png", report);
    for (size_t i = 0; made && i < summary->motions.size(); i++) {
        // Looked at before each animation only: one already being drawn is finished, and so are
        // the thumbnail and the sheet.
        if (stop->load()) {
            *report = "interrupted\n";
            made = false;
            break;
        }
        // The raw name, not the text: a name with replaced bytes would not match the one in the
        // character's data.
        animation.viewer.motion_name = summary->motions[i].bytes.c_str();
        made = draw_one(context, PICTURE_ANIMATION, &animation, c, &start, dir + "/" + page_motion_file(i), report);
    }
    pose_free(&start);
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
    RenderOptions thumbnail = pictures->thumbnail;
    thumbnail.viewer.bed_path = &name[0];
    // The character is left in the pose it came with, as after pictures_draw, so the caller can go
    // on using it.
    PoseSnapshot start = {};
    pose_alloc(&start, c->sktr->skel->LimbCount);
    pose_save(&start, c->sktr);
    bool made = draw_one(context, PICTURE_THUMBNAIL, &thumbnail, c, &start, path, report);
    pose_free(&start);
    return made;
}

bool gallery_draw(void *drawer, const CharacterJob *job, Character *c, const std::string &dir,
                  CharacterOutcome *outcome)
{
    GalleryDrawer *d = (GalleryDrawer *)drawer;
    // Reads the motions from outcome->summary, which must therefore be filled before this call.
    if (pictures_draw(&d->pictures, &d->context, c, job->bed, &outcome->summary, dir, job->stop, &outcome->report))
        return true;
    // With the stop flag set, whatever failure came back counts as an interruption, and its report
    // is dropped.
    if (job->stop->load()) {
        outcome->interrupted = true;
        outcome->report.clear();
    }
    return false;
}

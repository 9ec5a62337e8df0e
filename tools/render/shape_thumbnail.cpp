// The thumbnail of a shape file by itself.
#include "tools/render/shape_thumbnail.h"

#include <string.h>
#include <sys/stat.h>

#include <string>

#include "lib/file.h"
#include "lib/real.h"
#include "scene/draw.h"
#include "scene/frame.h"
#include "scene/setup.h"
#include "tools/render/offscreen.h"
#include "tools/kit/label.h"
#include "tools/render/render_scene.h"

// Tells from a path's file type and first twelve bytes what it can be drawn as, and draws a lone
// shape file as a PNG. thumbnail_source only classifies; shape_thumbnail does not repeat that
// check and hands the path straight to the shape reader. It builds a Render around a Character
// that holds just the shape, then goes through render_setup, render_draw and render_read as the
// character pictures do.
ThumbnailSource thumbnail_source(const char *path, std::string *refusal)
{
    struct stat st;
    if (stat(path, &st) != 0) return THUMBNAIL_DESCRIPTION;
    if (!S_ISREG(st.st_mode)) {
        *refusal = "not a regular file: a thumbnail is drawn of a description or a shape file";
        return THUMBNAIL_REFUSED;
    }
    int error = 0;
    FILE *file = file_open_regular(path, &error);
    if (!file) return THUMBNAIL_DESCRIPTION;
    // An IFF form starts with "FORM", four bytes of size and four of type, so the type sits at
    // offset 8. A file shorter than 12 bytes is taken as a description.
    char head[12];
    const bool form = fread(head, 1, sizeof head, file) == sizeof head && !memcmp(head, "FORM", 4);
    fclose(file);
    if (!form) return THUMBNAIL_DESCRIPTION;
    if (!memcmp(head + 8, "REAL", 4)) return THUMBNAIL_SHAPE;
    static const struct {
        const char *type, *kind;
    } kinds[] = {{"SKEL", "a skeleton file"}, {"SKIN", "a skin file"}, {"MOTN", "a motions file"}};
    std::string kind = "an IFF form of another type";
    for (const auto &k : kinds)
        if (!memcmp(head + 8, k.type, 4)) kind = k.kind;
    *refusal = kind + ", not a description or a shape file: no thumbnail is drawn of it";
    return THUMBNAIL_REFUSED;
}

bool shape_thumbnail(const RenderJob *job, FILE *file, RenderError *error)
{
    // A scene of the shape alone: no skeleton, skin or motion. Without a
    // skeleton the working vertices are the stored ones, as the binding
    // leaves them before any pose.
    Render render;
    // Set by hand in place of render_load: render_setup and render_read take the sizes from it.
    render.job = job;
    scene_init(&render.scene, &job->viewer);
    Character shape = {};
    shape.retr = real_init(job->viewer.bed_path);
    render.scene.character = &shape;
    render.scene.instance = character_pose(&shape, job->viewer.slerp_steps);

    Offscreen offscreen;
    std::string text;
    int width, height;
    render_job_draw_size(job, &width, &height);
    bool done = offscreen_open(&offscreen, width, height, &text);
    if (!done) {
        *error = RenderError{RENDER_NO_CONTEXT, "no offscreen OpenGL context: " + text};
    } else {
        render_setup(&render);
        // Framed as a character's thumbnail is (render_picture).
        if (job->framed) render_frame_figure(&render);
        Picture picture;
        // No step has run, but render_setup marked the lists stale, so they are compiled here.
        render_draw(&render);
        render_read(&render, &picture);
        done = png_write_picture(file, picture, job->transparent);
        if (!done) *error = RenderError{RENDER_NOT_WRITTEN, "PNG encoding failed"};
    }
    // render_free frees the scene's character too, and this one is a local variable, so the scene
    // lets go of it first.
    render.scene.character = nullptr;
    real_free(shape.retr);
    render_free(&render);
    offscreen_close(&offscreen);
    return done;
}

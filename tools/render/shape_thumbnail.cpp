// The thumbnail of a shape file by itself.
#include "tools/render/shape_thumbnail.h"

#include <string.h>

#include <string>

#include "lib/file.h"
#include "lib/real.h"
#include "scene/draw.h"
#include "scene/frame.h"
#include "scene/setup.h"
#include "tools/render/offscreen.h"
#include "tools/kit/label.h"
#include "tools/render/render_scene.h"

bool shape_file(const char *path)
{
    int error = 0;
    FILE *file = file_open_regular(path, &error);
    if (!file) return false;
    char head[12];
    bool shape = fread(head, 1, sizeof head, file) == sizeof head && !memcmp(head, "FORM", 4) &&
                 !memcmp(head + 8, "REAL", 4);
    fclose(file);
    return shape;
}

bool shape_thumbnail(const RenderJob *job, FILE *file, RenderError *error)
{
    // A scene of the shape alone: no skeleton, skin or motion. Without a
    // skeleton the working vertices are the stored ones, as the binding
    // leaves them before any pose.
    Render render;
    render.job = job;
    scene_init(&render.scene, &job->viewer);
    Character shape = {};
    shape.retr = real_init(job->viewer.bed_path);
    render.scene.character = &shape;
    render.scene.instance = character_pose(&shape, job->viewer.slerp_steps);

    Offscreen offscreen;
    std::string text;
    bool done = offscreen_open(&offscreen, job->width, job->height, &text);
    if (!done) {
        *error = RenderError{RENDER_NO_CONTEXT, "no offscreen OpenGL context: " + text};
    } else {
        render_setup(&render);
        // Framed as a character's thumbnail is (render_picture).
        if (job->framed) {
            FigureBox box;
            figure_box_add(&box, &render.scene, 0.0f);
            view_frame(&render.scene, &box, 0, 0, job->width, job->height, RENDER_FRAME_MARGIN);
        }
        Picture picture;
        picture.width = job->width;
        picture.height = job->height;
        picture.rgba.resize((size_t)picture.width * picture.height * 4);
        render_draw(&render);
        offscreen_read(&offscreen, picture.rgba.data());
        done = png_write_picture(file, picture, job->transparent);
        if (!done) *error = render_not_written(file, "PNG encoding failed");
    }
    render.scene.character = nullptr;
    real_free(shape.retr);
    render_free(&render);
    offscreen_close(&offscreen);
    return done;
}

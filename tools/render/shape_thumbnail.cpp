// The thumbnail of a shape file by itself.
#include "tools/render/shape_thumbnail.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "lib/file.h"
#include "lib/real.h"
#include "scene/draw.h"
#include "scene/frame.h"
#include "scene/setup.h"
#include "tools/render/offscreen.h"
#include "tools/render/output.h"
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

void shape_thumbnail(const RenderOptions *options, FILE *output)
{
    // A scene of the shape alone: no skeleton, skin or motion. Without a
    // skeleton the working vertices are the stored ones, as the binding
    // leaves them before any pose.
    Render render;
    render.options = options;
    scene_init(&render.scene, &options->viewer);
    RealTransform *retr = real_init(options->viewer.bed_path);
    const Real *real = retr->real;
    for (int32_t i = 0; i < real->VertexCount; i++) {
        const Vertex &v = real->VertexList[i];
        retr->VertexList[i] = {(float)v.x, (float)v.y, (float)v.z};
    }
    render.scene.retr = retr;

    Offscreen offscreen;
    std::string error;
    if (!offscreen_open(&offscreen, options->width, options->height, &error)) {
        fprintf(stderr, "talvo_render: no offscreen OpenGL context: %s\n", error.c_str());
        exit(2);
    }
    render_setup(&render);
    // Framed as a character's thumbnail is (render_picture).
    if (options->framed) {
        FigureBox box;
        figure_box_add(&box, &render.scene, 0.0f);
        view_frame(&render.scene, &box, 0, 0, options->width, options->height, RENDER_FRAME_MARGIN);
    }
    Picture picture;
    picture.width = options->width;
    picture.height = options->height;
    picture.rgba.resize((size_t)picture.width * picture.height * 4);
    render_draw(&render);
    offscreen_read(&offscreen, picture.rgba.data());
    if (!png_write_picture(output, picture, options->transparent)) output_fail("PNG encoding failed");
    output_commit();
    render.scene.retr = nullptr;
    real_free(retr);
    render_free(&render);
    offscreen_close(&offscreen);
}

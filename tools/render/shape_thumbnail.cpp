// The thumbnail of a shape file by itself.
#include "tools/render/shape_thumbnail.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "lib/file.h"
#include "player/scene.h"
#include "player/shape.h"
#include "player/texture.h"
#include "player/view.h"
#include "tools/render/offscreen.h"
#include "tools/render/output.h"
#include "tools/render/picture.h"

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
    // Without a skeleton the working vertices are the stored ones, as the
    // binding leaves them before any pose.
    retr = real_init(options->bed);
    const Real *real = retr->real;
    for (int32_t i = 0; i < real->VertexCount; i++) {
        const Vertex &v = real->VertexList[i];
        retr->VertexList[i] = {(float)v.x, (float)v.y, (float)v.z};
    }

    std::string error;
    if (!offscreen_open(options->width, options->height, &error)) {
        fprintf(stderr, "talvo_render: no offscreen OpenGL context: %s\n", error.c_str());
        exit(2);
    }
    gl_init(retr);
    texture_init(retr);
    shape_list(list_base + LIST_SHAPE, retr);
    window_width = options->width;
    window_height = options->height;
    glViewport(0, 0, options->width, options->height);
    view_keep_proportions(options->keep_proportions);
    glClearColor(0.0f, 0.0f, 0.0f, options->transparent ? 0.0f : 1.0f);
    show_shape = true;
    show_skeleton = show_orts = show_help = show_status = false;

    Picture picture;
    picture.width = options->width;
    picture.height = options->height;
    picture.rgba.resize((size_t)picture.width * picture.height * 4);
    scene_draw();
    offscreen_read(picture.rgba.data());
    if (!png_encode(output, picture, options->transparent)) output_fail("PNG encoding failed");
    output_commit();
    offscreen_close();
}

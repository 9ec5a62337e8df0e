// The shape display list.
#include "scene/shape.h"

#include "scene/picture.h"
#include "scene/scene.h"

// The texture bound last in the list being compiled, and the scene's
// textures.
struct BoundTexture {
    const Scene *scene;
    GLuint name; // 0 before the first bind: glGenTextures never returns 0
};

static void bind_texture(BoundTexture *bound, int texture)
{
    const GLuint name = bound->scene->texture_names[texture];
    if (name == bound->name) return;
    glBindTexture(GL_TEXTURE_2D, name);
    bound->name = name;
}

// The primitive being compiled: faces of one kind and one texture state
// (a texture, or untextured in black) share one glBegin / glEnd, so that
// the list holds a few long primitives instead of one per face. The faces,
// their order and the binds are those of one primitive per face; only the
// glBegin / glEnd pairs between faces of equal state are left out, the
// corners shared by quads of a strip (below) are given once, and the strips
// of one state are joined by quads that draw nothing.
struct OpenPrimitive {
    GLenum mode; // GL_TRIANGLES, GL_QUADS, GL_QUAD_STRIP, or 0 when none is open
    int texture; // the texture index of its faces, -1 for untextured
};

static void close_primitive(OpenPrimitive *open)
{
    if (!open->mode) return;
    glEnd();
    if (open->texture < 0) glEnable(GL_TEXTURE_2D);
    open->mode = 0;
}

// Opens a primitive for a face of that kind and texture state unless the
// open one already is one.
static void open_primitive(OpenPrimitive *open, GLenum mode, int texture, BoundTexture *bound)
{
    if (open->mode == mode && open->texture == texture &&
        (texture < 0 || bound->scene->texture_names[texture] == bound->name))
        return;
    close_primitive(open);
    if (texture < 0) {
        glDisable(GL_TEXTURE_2D);
        glColor3ub(0, 0, 0);
    } else {
        bind_texture(bound, texture);
    }
    glBegin(mode);
    open->mode = mode;
    open->texture = texture;
}

// One triangle or quad into the open primitive.
static void draw_face(OpenPrimitive *open, GLenum mode, const PictureCorner *corner, int corners, int texture,
                      BoundTexture *bound, const Vec3 *vertices)
{
    open_primitive(open, mode, texture, bound);
    if (texture < 0) {
        for (int c = 0; c < corners; c++) glVertex3fv(&vertices[corner[c].vertex].x);
        return;
    }
    for (int c = 0; c < corners; c++) {
        glTexCoord2f(corner[c].u, corner[c].v);
        glVertex3fv(&vertices[corner[c].vertex].x);
    }
}

// A quad face of the picture: its corners and its texture index (-1
// untextured).
struct QuadDraw {
    const PictureCorner *corner;
    int texture;
};

static QuadDraw quad_at(const PictureShape *shape, int32_t i)
{
    return QuadDraw{picture_quad(shape, i), shape->textures[shape->tris_count + i]};
}

static bool same_corner(const QuadDraw *a, int ca, const QuadDraw *b, int cb)
{
    if (a->corner[ca].vertex != b->corner[cb].vertex) return false;
    return a->texture < 0 || (a->corner[ca].u == b->corner[cb].u && a->corner[ca].v == b->corner[cb].v);
}

// Quads that follow one another around a tube share an edge: when a quad's
// corners 1 and 2 are the previous quad's corners 0 and 3, with the same
// texture and texture coordinates, the two can be one GL_QUAD_STRIP that
// gives the shared corners once. The strip gives each quad as its corners
// 1, 2, 0, 3: Mesa splits a GL_QUADS quad a, b, c, d into the triangles
// (a, b, d) and (b, c, d) and a strip's quad a, b, c, d into (c, a, d) and
// (a, b, d), so with the corners in that order both are the
// triangles (0, 1, 3) and (1, 2, 3) of the stored quad, corner for corner
// and in the same order, and the pixels are those of the quads drawn one by
// one. That is about half the vertices for the list to take in.
//
// The strips of one texture state are one primitive (open_strip), joined
// by quads of no area: the display-list compiler (Mesa 22.3) keeps the
// draws of a run of vertices that it cannot merge, such as several quad
// strips, in an array it never frees when the list is compiled again (the
// array of draw starts and counts, 12 bytes a strip, left behind when all
// of the run's draws are of one kind). Compiled on every step, that lost
// about 1.2 KiB a step for the demo, and those small blocks, kept between
// the compiler's large short-lived ones, left the C library's heap growing
// by some 12 KiB a step. A run with one draw keeps nothing.
static bool quad_continues(const QuadDraw *previous, const QuadDraw *next)
{
    return next->texture == previous->texture && same_corner(next, 1, previous, 0) &&
           same_corner(next, 2, previous, 3);
}

static void quad_corner(const QuadDraw *quad, int c, const Vec3 *vertices)
{
    if (quad->texture >= 0) glTexCoord2f(quad->corner[c].u, quad->corner[c].v);
    glVertex3fv(&vertices[quad->corner[c].vertex].x);
}

// Starts a strip with quad's four corners. A strip of the same texture
// state already open, whose last quad is last, is carried on to it: last's
// corner 3 twice and quad's corner 1 twice give three quads with no more
// than two distinct corners each, whose triangles have no area and draw no
// pixel, whichever diagonal splits them.
static void open_strip(OpenPrimitive *open, const QuadDraw *last, const QuadDraw *quad, BoundTexture *bound,
                       const Vec3 *vertices)
{
    if (open->mode == GL_QUAD_STRIP && open->texture == quad->texture) {
        const int joint[4] = {3, 3, 1, 1};
        for (int i = 0; i < 4; i++) quad_corner(i < 2 ? last : quad, joint[i], vertices);
    } else {
        open_primitive(open, GL_QUAD_STRIP, quad->texture, bound);
    }
    const int order[4] = {1, 2, 0, 3};
    for (int c : order) quad_corner(quad, c, vertices);
}

void shape_list_picture(const Scene *scene, GLuint list, const PictureShape *shape, const Vec3 *vertices)
{
    glNewList(list, GL_COMPILE);
    glDisable(GL_TEXTURE_2D);
    glColor4ub(255, 255, 255, 255);
    if (shape->line_count > 0) {
        glBegin(GL_LINES);
        for (int32_t i = 0; i < shape->line_count * 2; i++) glVertex3fv(&vertices[shape->lines[i]].x);
        glEnd();
    }

    glEnable(GL_TEXTURE_2D);
    BoundTexture bound = {scene, 0};
    OpenPrimitive open = {0, -1};
    for (int32_t i = 0; i < shape->tris_count; i++)
        draw_face(&open, GL_TRIANGLES, &shape->corners[i * 3], 3, shape->textures[i], &bound, vertices);
    close_primitive(&open);

    glEnable(GL_TEXTURE_2D);
    // Each face is looked at once: the one after it is read ahead, to see
    // whether the face starts a strip, and carried into the next turn.
    QuadDraw last = {nullptr, -1}, quad = {nullptr, -1};
    if (shape->quad_count > 0) quad = quad_at(shape, 0);
    for (int32_t i = 0; i < shape->quad_count; i++) {
        const bool has_next = i + 1 < shape->quad_count && !shape->quad_gap[i];
        const QuadDraw next = i + 1 < shape->quad_count ? quad_at(shape, i + 1) : QuadDraw{nullptr, -1};
        if (open.mode == GL_QUAD_STRIP && quad_continues(&last, &quad)) {
            quad_corner(&quad, 0, vertices);
            quad_corner(&quad, 3, vertices);
        } else if (has_next && quad_continues(&quad, &next)) {
            open_strip(&open, &last, &quad, &bound, vertices);
        } else {
            draw_face(&open, GL_QUADS, quad.corner, 4, quad.texture, &bound, vertices);
        }
        last = quad;
        quad = next;
    }
    close_primitive(&open);
    glEndList();
}

void shape_list(const Scene *scene, GLuint list, const RealTransform *retr, const Vec3 *vertices)
{
    PictureShape shape;
    picture_shape_build(&shape, retr, scene->texture_sizes);
    shape_list_picture(scene, list, &shape, vertices);
    picture_shape_free(&shape);
}

// The shape display list.
#include "player/shape.h"

#include "player/scene.h"

// The texture bound last in the list being compiled and its divisors.
struct BoundTexture {
    GLuint name; // 0 before the first bind: glGenTextures never returns 0
    float width;
    float height;
};

static bool corners_valid(const int16_t *index, int corners, int32_t vertex_count)
{
    for (int c = 0; c < corners; c++)
        if (index[c] < 0 || index[c] >= vertex_count) return false;
    return true;
}

// The face's texture index if it has a usable map, else -1.
static int face_texture(const MapEntry *entry, int32_t texture_count)
{
    if (entry->Kind == 0) return -1;
    // TrisMap and QuadMap both begin with the face and the texture index.
    int texture = ((const TrisMap *)entry->Map)->Texture;
    return texture >= 0 && texture < texture_count ? texture : -1;
}

static void bind_texture(BoundTexture *bound, int texture)
{
    if (texture_names[texture] == bound->name) return;
    glBindTexture(GL_TEXTURE_2D, texture_names[texture]);
    bound->name = texture_names[texture];
    bound->width = (float)texture_sizes[texture].width;
    bound->height = (float)texture_sizes[texture].height;
}

// The primitive being compiled: faces of one kind and one texture state
// (a texture, or untextured in black) share one glBegin / glEnd, so that
// the list holds a few long primitives instead of one per face. The faces,
// their order, their corners and the binds are those of one primitive per
// face; only the glBegin / glEnd pairs between faces of equal state are
// left out.
struct OpenPrimitive {
    GLenum mode; // GL_TRIANGLES, GL_QUADS, or 0 when none is open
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
        (texture < 0 || texture_names[texture] == bound->name))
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

// One triangle or quad into the open primitive; corners from map when textured.
static void draw_face(OpenPrimitive *open, GLenum mode, const int16_t *index, int corners, const TexCoord *map,
                      int texture, BoundTexture *bound, const Vec3 *vertices)
{
    open_primitive(open, mode, texture, bound);
    if (texture < 0) {
        for (int c = 0; c < corners; c++) glVertex3fv(&vertices[index[c]].x);
        return;
    }
    for (int c = 0; c < corners; c++) {
        glTexCoord2f(map[c].u / bound->width, map[c].v / bound->height);
        glVertex3fv(&vertices[index[c]].x);
    }
}

void shape_list(GLuint list, RealTransform *retr)
{
    const Real *real = retr->real;
    const Vec3 *vertices = retr->VertexList;
    int32_t vertex_count = real->VertexCount;
    int32_t texture_count = real->TextureCount;

    glNewList(list, GL_COMPILE);
    glDisable(GL_TEXTURE_2D);
    glColor4ub(255, 255, 255, 255);
    if (real->LineFaceCount > 0) {
        glBegin(GL_LINES);
        for (int32_t i = 0; i < real->LineFaceCount; i++) {
            const LineFace *face = &real->LineFaceList[i];
            if (!corners_valid(face->Index, 2, vertex_count)) continue;
            glVertex3fv(&vertices[face->Index[0]].x);
            glVertex3fv(&vertices[face->Index[1]].x);
        }
        glEnd();
    }

    glEnable(GL_TEXTURE_2D);
    BoundTexture bound = {0, 0.0f, 0.0f};
    OpenPrimitive open = {0, -1};
    for (int32_t i = 0; i < real->TrisFaceCount; i++) {
        const TrisFace *face = &real->TrisFaceList[i];
        if (!corners_valid(face->Index, 3, vertex_count)) continue;
        const MapEntry *entry = &retr->MapList[i];
        int texture = face_texture(entry, texture_count);
        const TexCoord *map = texture < 0 ? nullptr : ((const TrisMap *)entry->Map)->Corner;
        draw_face(&open, GL_TRIANGLES, face->Index, 3, map, texture, &bound, vertices);
    }
    close_primitive(&open);

    glEnable(GL_TEXTURE_2D);
    for (int32_t i = 0; i < real->QuadFaceCount; i++) {
        const QuadFace *face = &real->QuadFaceList[i];
        if (!corners_valid(face->Index, 4, vertex_count)) continue;
        const MapEntry *entry = &retr->MapList[real->TrisFaceCount + i];
        int texture = face_texture(entry, texture_count);
        const TexCoord *map = texture < 0 ? nullptr : ((const QuadMap *)entry->Map)->Corner;
        draw_face(&open, GL_QUADS, face->Index, 4, map, texture, &bound, vertices);
    }
    close_primitive(&open);
    glEndList();
}

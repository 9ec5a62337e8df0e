// The shape display list compiled the plain way: every triangle and quad its
// own primitive, one immediate-mode call per corner. The viewer's list must
// draw the same pixels; the benchmarks time it as the baseline.
#pragma once

#include <GL/gl.h>

#include "lib/real.h"

// The texture bound last in the list being compiled and its divisors, and
// the textures: names, and sizes of any type with width and height (the
// scene's TextureSize), so that this header needs no layer above lib/.
template <typename Size> struct ReferenceBound {
    const GLuint *names;
    const Size *sizes;
    GLuint name; // 0 before the first bind: glGenTextures never returns 0
    float width;
    float height;
};

static inline bool reference_corners_valid(const int16_t *index, int corners, int32_t vertex_count)
{
    for (int c = 0; c < corners; c++)
        if (index[c] < 0 || index[c] >= vertex_count) return false;
    return true;
}

// The face's texture index if it has a usable map, else -1.
static inline int reference_face_texture(const MapEntry *entry, int32_t texture_count)
{
    if (entry->Kind == 0) return -1;
    // TrisMap and QuadMap both begin with the face and the texture index.
    int texture = ((const TrisMap *)entry->Map)->Texture;
    return texture >= 0 && texture < texture_count ? texture : -1;
}

template <typename Size> static inline void reference_bind_texture(ReferenceBound<Size> *bound, int texture)
{
    if (bound->names[texture] == bound->name) return;
    glBindTexture(GL_TEXTURE_2D, bound->names[texture]);
    bound->name = bound->names[texture];
    bound->width = (float)bound->sizes[texture].width;
    bound->height = (float)bound->sizes[texture].height;
}

// One triangle or quad in its own primitive; corners from map when textured.
template <typename Size>
static inline void reference_draw_face(GLenum mode, const int16_t *index, int corners, const TexCoord *map, int texture,
                                       ReferenceBound<Size> *bound, const Vec3 *vertices)
{
    if (texture < 0) {
        glDisable(GL_TEXTURE_2D);
        glColor3ub(0, 0, 0);
        glBegin(mode);
        for (int c = 0; c < corners; c++) glVertex3fv(&vertices[index[c]].x);
        glEnd();
        glEnable(GL_TEXTURE_2D);
        return;
    }
    reference_bind_texture(bound, texture);
    glBegin(mode);
    for (int c = 0; c < corners; c++) {
        glTexCoord2f(map[c].u / bound->width, map[c].v / bound->height);
        glVertex3fv(&vertices[index[c]].x);
    }
    glEnd();
}

// The shape list of retr with the textures names (sizes their divisors).
template <typename Size>
static inline void shape_list_reference(GLuint list, const RealTransform *retr, const Vec3 *vertices,
                                        const GLuint *names, const Size *sizes)
{
    const Real *real = retr->real;
    int32_t vertex_count = real->VertexCount;
    int32_t texture_count = real->TextureCount;

    glNewList(list, GL_COMPILE);
    glDisable(GL_TEXTURE_2D);
    glColor4ub(255, 255, 255, 255);
    if (real->LineFaceCount > 0) {
        glBegin(GL_LINES);
        for (int32_t i = 0; i < real->LineFaceCount; i++) {
            const LineFace *face = &real->LineFaceList[i];
            if (!reference_corners_valid(face->Index, 2, vertex_count)) continue;
            glVertex3fv(&vertices[face->Index[0]].x);
            glVertex3fv(&vertices[face->Index[1]].x);
        }
        glEnd();
    }

    glEnable(GL_TEXTURE_2D);
    ReferenceBound<Size> bound = {names, sizes, 0, 0.0f, 0.0f};
    for (int32_t i = 0; i < real->TrisFaceCount; i++) {
        const TrisFace *face = &real->TrisFaceList[i];
        if (!reference_corners_valid(face->Index, 3, vertex_count)) continue;
        const MapEntry *entry = &retr->MapList[i];
        int texture = reference_face_texture(entry, texture_count);
        const TexCoord *map = texture < 0 ? nullptr : ((const TrisMap *)entry->Map)->Corner;
        reference_draw_face(GL_TRIANGLES, face->Index, 3, map, texture, &bound, vertices);
    }

    glEnable(GL_TEXTURE_2D);
    for (int32_t i = 0; i < real->QuadFaceCount; i++) {
        const QuadFace *face = &real->QuadFaceList[i];
        if (!reference_corners_valid(face->Index, 4, vertex_count)) continue;
        const MapEntry *entry = &retr->MapList[real->TrisFaceCount + i];
        int texture = reference_face_texture(entry, texture_count);
        const TexCoord *map = texture < 0 ? nullptr : ((const QuadMap *)entry->Map)->Corner;
        reference_draw_face(GL_QUADS, face->Index, 4, map, texture, &bound, vertices);
    }
    glEndList();
}

// The buffers back-end.
//
// The shape's corners become buffer vertices, one per distinct working
// vertex and texel coordinates, in chunks of at most 65536 so that every
// index is 16 bits (OpenGL ES 2 needs an extension for more): a draw
// indexes the chunk its faces' corners were given in, whose first vertex
// the attribute pointers are moved to. The draws, in the lists' order:
// the white line faces, then each run of triangles, then each run of
// quads, one draw per run and chunk.
// Before any other OpenGL header: it asks for OpenGL 2's declarations.
#include "scene/gl_es.h"

#include "scene/draw_buffers.h"

#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "scene/matrix.h"
#include "scene/picture.h"
#include "scene/scene.h"
#include "scene/shaders.h"

enum { CHUNK_VERTICES = 65536 };

struct BufferCall {
    GLenum mode;     // GL_LINES or GL_TRIANGLES
    int32_t texture; // -1: a flat colour
    bool white;      // the flat colour: white (the line faces) or black
    int32_t chunk;
    uint32_t first;  // in indices
    uint32_t count;
};

struct BufferDraw {
    ShaderProgram programs[SHADER_COUNT];
    GLuint positions, texcoords, indices; // the shape's
    GLuint limbs;                         // the limbs' start and end pairs, then their ends
    GLuint orts;                          // the axes' three segments
    int32_t vertex_count;
    int32_t *source;                      // per buffer vertex: the working vertex it shows
    Vec3 *staging;                        // the positions of one upload
    int32_t call_count;
    BufferCall *calls;
    uint32_t *chunk_base;                 // the first buffer vertex of each chunk
    int32_t limb_count;
};

// The buffers in the making: vertices, their texel coordinates, indices
// and draws, each array as long as the shape could need; corners already
// given in the open chunk are found again in a table of twice a chunk's
// vertices, whose slots of an earlier chunk count as empty.
enum { TABLE_SLOTS = 2 * CHUNK_VERTICES };

struct TableSlot {
    int32_t chunk; // -1: never used
    int32_t vertex;
    float u, v;
    uint16_t index;
};

struct BufferBuild {
    int32_t *source;
    float *texcoords;
    uint32_t vertex_count;
    uint16_t *indices;
    uint32_t index_count;
    BufferCall *calls;
    int32_t call_count;
    uint32_t *chunk_base;
    int32_t chunk_count;
    TableSlot *table;
};

static void *build_alloc(size_t count, size_t size)
{
    void *block = malloc(count ? count * size : 1);
    FATAL_IF(!block, "malloc(%zu) failed", count * size);
    return block;
}

static void build_start(BufferBuild *b, const PictureShape *shape)
{
    const size_t corners = (size_t)shape->line_count * 2 + (size_t)shape->tris_count * 3 + (size_t)shape->quad_count * 4;
    const size_t faces = (size_t)shape->line_count + shape->tris_count + shape->quad_count;
    b->source = (int32_t *)build_alloc(corners, sizeof(int32_t));
    b->texcoords = (float *)build_alloc(corners * 2, sizeof(float));
    b->indices = (uint16_t *)build_alloc(corners + (size_t)shape->quad_count * 2, sizeof(uint16_t));
    b->calls = (BufferCall *)build_alloc(faces, sizeof(BufferCall));
    b->chunk_base = (uint32_t *)build_alloc(corners / 2 + 1, sizeof(uint32_t));
    b->table = (TableSlot *)build_alloc(TABLE_SLOTS, sizeof(TableSlot));
    for (int i = 0; i < TABLE_SLOTS; i++) b->table[i].chunk = -1;
    b->vertex_count = b->index_count = 0;
    b->call_count = b->chunk_count = 0;
}

// Room for a face of corners in the open chunk, else a new chunk; the
// draw for mode and texture open on the chunk.
static void face_begin(BufferBuild *b, int corners, GLenum mode, int32_t texture, bool white)
{
    if (b->chunk_count == 0 || b->vertex_count - b->chunk_base[b->chunk_count - 1] + corners > CHUNK_VERTICES)
        b->chunk_base[b->chunk_count++] = b->vertex_count;
    const int32_t chunk = b->chunk_count - 1;
    if (b->call_count > 0) {
        const BufferCall *last = &b->calls[b->call_count - 1];
        if (last->mode == mode && last->texture == texture && last->white == white && last->chunk == chunk) return;
    }
    b->calls[b->call_count++] = BufferCall{mode, texture, white, chunk, b->index_count, 0};
}

static uint32_t slot_hash(int32_t vertex, float u, float v)
{
    uint32_t ub, vb;
    memcpy(&ub, &u, sizeof ub);
    memcpy(&vb, &v, sizeof vb);
    uint32_t h = (uint32_t)vertex * 0x9E3779B1u ^ ub * 0x85EBCA77u ^ vb * 0xC2B2AE3Du;
    return (h ^ (h >> 15)) & (TABLE_SLOTS - 1);
}

static void corner_add(BufferBuild *b, int32_t vertex, float u, float v)
{
    const int32_t chunk = b->chunk_count - 1;
    // At most CHUNK_VERTICES of the slots hold this chunk's corners: a free
    // one is always found.
    uint32_t at = slot_hash(vertex, u, v);
    TableSlot *slot = &b->table[at];
    while (slot->chunk == chunk && !(slot->vertex == vertex && memcmp(&slot->u, &u, sizeof u) == 0 &&
                                     memcmp(&slot->v, &v, sizeof v) == 0)) {
        at = (at + 1) & (TABLE_SLOTS - 1);
        slot = &b->table[at];
    }
    if (slot->chunk != chunk) {
        *slot = TableSlot{chunk, vertex, u, v, (uint16_t)(b->vertex_count - b->chunk_base[chunk])};
        b->source[b->vertex_count] = vertex;
        b->texcoords[2 * b->vertex_count] = u;
        b->texcoords[2 * b->vertex_count + 1] = v;
        b->vertex_count++;
    }
    b->indices[b->index_count++] = slot->index;
    b->calls[b->call_count - 1].count++;
}

static void shape_build(BufferBuild *b, const PictureShape *shape)
{
    for (int32_t i = 0; i < shape->line_count; i++) {
        face_begin(b, 2, GL_LINES, -1, true);
        corner_add(b, shape->lines[2 * i], 0.0f, 0.0f);
        corner_add(b, shape->lines[2 * i + 1], 0.0f, 0.0f);
    }
    for (int32_t i = 0; i < shape->tris_count; i++) {
        face_begin(b, 3, GL_TRIANGLES, shape->textures[i], false);
        for (int c = 0; c < 3; c++) {
            const PictureCorner &k = shape->corners[3 * i + c];
            corner_add(b, k.vertex, k.u, k.v);
        }
    }
    // The two triangles the lists' quads are split into.
    static const int split[6] = {0, 1, 3, 1, 2, 3};
    for (int32_t i = 0; i < shape->quad_count; i++) {
        const PictureCorner *k = picture_quad(shape, i);
        face_begin(b, 4, GL_TRIANGLES, shape->textures[shape->tris_count + i], false);
        for (int c : split) corner_add(b, k[c].vertex, k[c].u, k[c].v);
    }
}

// What the draws keep of the build, each array cut to its length; the rest freed.
static void build_keep(BufferBuild *b, BufferDraw *d)
{
    d->vertex_count = (int32_t)b->vertex_count;
    d->source = (int32_t *)realloc(b->source, b->vertex_count ? b->vertex_count * sizeof(int32_t) : 1);
    d->call_count = b->call_count;
    d->calls = (BufferCall *)realloc(b->calls, b->call_count ? b->call_count * sizeof(BufferCall) : 1);
    d->chunk_base = (uint32_t *)realloc(b->chunk_base, b->chunk_count ? b->chunk_count * sizeof(uint32_t) : 1);
    FATAL_IF(!d->source || !d->calls || !d->chunk_base, "realloc failed");
    free(b->texcoords);
    free(b->indices);
    free(b->table);
}

static GLuint buffer_make(GLenum target, size_t size, const void *data, GLenum usage)
{
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(target, name);
    glBufferData(target, (GLsizeiptr)(size ? size : 4), data, usage);
    return name;
}

void buffers_init(Scene *scene)
{
    const ScenePicture *picture = scene->picture;
    BufferDraw *d = (BufferDraw *)calloc(1, sizeof(BufferDraw));
    FATAL_IF(!d, "calloc(%zu) failed", sizeof(BufferDraw));
    scene->buffers = d;
    for (int k = 0; k < SHADER_COUNT; k++) shader_make(&d->programs[k], (ShaderKind)k);

    BufferBuild b;
    build_start(&b, &picture->shape);
    shape_build(&b, &picture->shape);
    d->limb_count = picture->limb_count;
    const size_t staging = b.vertex_count > (size_t)d->limb_count * 3 ? b.vertex_count : (size_t)d->limb_count * 3;
    d->staging = (Vec3 *)calloc(staging ? staging : 1, sizeof(Vec3));
    FATAL_IF(!d->staging, "calloc(%zu) failed", staging * sizeof(Vec3));

    d->positions = buffer_make(GL_ARRAY_BUFFER, (size_t)b.vertex_count * sizeof(Vec3), nullptr, GL_DYNAMIC_DRAW);
    d->texcoords = buffer_make(GL_ARRAY_BUFFER, (size_t)b.vertex_count * 2 * sizeof(float), b.texcoords, GL_STATIC_DRAW);
    d->indices = buffer_make(GL_ELEMENT_ARRAY_BUFFER, (size_t)b.index_count * sizeof(uint16_t), b.indices, GL_STATIC_DRAW);
    build_keep(&b, d);
    d->limbs = buffer_make(GL_ARRAY_BUFFER, (size_t)d->limb_count * 3 * sizeof(Vec3), nullptr, GL_DYNAMIC_DRAW);
    const float l = picture->orts_length;
    const float orts[18] = {0, 0, 0, l, 0, 0, 0, 0, 0, 0, l, 0, 0, 0, 0, 0, 0, l};
    d->orts = buffer_make(GL_ARRAY_BUFFER, sizeof orts, orts, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    buffers_update(scene);
}

void buffers_update(Scene *scene)
{
    BufferDraw *d = scene->buffers;
    const Vec3 *vertices = picture_vertices(scene);
    for (int32_t k = 0; k < d->vertex_count; k++) d->staging[k] = vertices[d->source[k]];
    glBindBuffer(GL_ARRAY_BUFFER, d->positions);
    glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)d->vertex_count * sizeof(Vec3), d->staging);
    if (d->limb_count > 0) {
        const Pose *pose = scene->instance;
        for (int32_t i = 0; i < d->limb_count; i++) {
            d->staging[2 * i] = pose->LimbListS[i];
            d->staging[2 * i + 1] = pose->LimbListE[i];
            d->staging[2 * d->limb_count + i] = pose->LimbListE[i];
        }
        glBindBuffer(GL_ARRAY_BUFFER, d->limbs);
        glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)d->limb_count * 3 * sizeof(Vec3), d->staging);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The program of kind with the view's rows and the alpha test.
static const ShaderProgram *program_use(const BufferDraw *d, ShaderKind kind, const float *rows, bool alpha_test)
{
    const ShaderProgram *p = &d->programs[kind];
    glUseProgram(p->program);
    glUniform4fv(p->rows, 4, rows);
    glUniform1f(p->alpha_test, alpha_test ? 1.0f : 0.0f);
    glUniform1f(p->point_size, kind == SHADER_POINT ? 2.0f : 1.0f);
    if (kind == SHADER_TEXTURE) glUniform1i(p->sampler, 0);
    return p;
}

static void colour_set(const ShaderProgram *p, float r, float g, float b)
{
    glUniform4f(p->colour, r, g, b, 1.0f);
}

// Positions from buffer at the vertex first, with no texel coordinates.
static void positions_at(GLuint buffer, uint32_t first)
{
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glVertexAttribPointer(SHADER_POSITION, 3, GL_FLOAT, GL_FALSE, 0, (const void *)(first * sizeof(Vec3)));
}

static void shape_draw(const Scene *scene, const BufferDraw *d, const float *rows)
{
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d->indices);
    int32_t chunk = -1;
    int kind = -1;
    const ShaderProgram *p = nullptr;
    for (int32_t i = 0; i < d->call_count; i++) {
        const BufferCall &call = d->calls[i];
        if (call.chunk != chunk) {
            chunk = call.chunk;
            const uint32_t base = d->chunk_base[chunk];
            positions_at(d->positions, base);
            glBindBuffer(GL_ARRAY_BUFFER, d->texcoords);
            glVertexAttribPointer(SHADER_TEXCOORD, 2, GL_FLOAT, GL_FALSE, 0, (const void *)(base * 2 * sizeof(float)));
        }
        const ShaderKind want = call.texture >= 0 ? SHADER_TEXTURE : SHADER_FLAT;
        if (want != kind) p = program_use(d, want, rows, scene->alpha_test), kind = want;
        if (call.texture >= 0) {
            glEnableVertexAttribArray(SHADER_TEXCOORD);
            glBindTexture(GL_TEXTURE_2D, scene->texture_names[call.texture]);
        } else {
            glDisableVertexAttribArray(SHADER_TEXCOORD);
            const float c = call.white ? 1.0f : 0.0f;
            colour_set(p, c, c, c);
        }
        glDrawElements(call.mode, (GLsizei)call.count, GL_UNSIGNED_SHORT,
                       (const void *)(call.first * sizeof(uint16_t)));
    }
    glDisableVertexAttribArray(SHADER_TEXCOORD);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void buffers_draw(const Scene *scene)
{
    const BufferDraw *d = scene->buffers;
    // The rows of projection x modelview, as the fixed pipeline makes it.
    float mvp[16], rows[16];
    memcpy(mvp, scene->view.projection, sizeof mvp);
    matrix_multiply(mvp, scene->view.modelview);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) rows[r * 4 + c] = mvp[c * 4 + r];

    gl_es_begin();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glEnableVertexAttribArray(SHADER_POSITION);
    if (scene->layers.shape) shape_draw(scene, d, rows);
    if (scene->layers.skeleton && d->limb_count > 0) {
        // Over everything: red segments, then green ends.
        glDisable(GL_DEPTH_TEST);
        const ShaderProgram *p = program_use(d, SHADER_FLAT, rows, scene->alpha_test);
        colour_set(p, 1.0f, 0.0f, 0.0f);
        positions_at(d->limbs, 0);
        glDrawArrays(GL_LINES, 0, 2 * d->limb_count);
        p = program_use(d, SHADER_POINT, rows, scene->alpha_test);
        colour_set(p, 0.0f, 1.0f, 0.0f);
        positions_at(d->limbs, 2 * (uint32_t)d->limb_count);
        glDrawArrays(GL_POINTS, 0, d->limb_count);
        glEnable(GL_DEPTH_TEST);
    }
    if (scene->layers.orts) {
        const ShaderProgram *p = program_use(d, SHADER_FLAT, rows, scene->alpha_test);
        colour_set(p, 0.0f, 0.0f, 1.0f);
        positions_at(d->orts, 0);
        glDrawArrays(GL_LINES, 0, 6);
    }
    glDisableVertexAttribArray(SHADER_POSITION);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
}

void buffers_release(Scene *scene)
{
    BufferDraw *d = scene->buffers;
    if (!d) return;
    for (int k = 0; k < SHADER_COUNT; k++) shader_free(&d->programs[k]);
    const GLuint names[5] = {d->positions, d->texcoords, d->indices, d->limbs, d->orts};
    glDeleteBuffers(5, names);
    free(d->source);
    free(d->staging);
    free(d->calls);
    free(d->chunk_base);
    free(d);
    scene->buffers = nullptr;
}

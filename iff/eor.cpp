// Shape file reader: one loop per level of the REAL tree.
//
// Chunk      In    Size               Layout
// INFO       REAL  8                  0 name[8], not necessarily NUL-terminated
// FORM APPR  REAL                     holds FORM POLY only
// FORM OBJT  REAL  any                skipped (pad)
// INFO, ATTR POLY  any                skipped (pad)
// VERT       POLY  12 x VertexCount   Vertex: 0 x, 4 y, 8 z (i32)
// FORM LINE  POLY                     only before any triangle or quad face
// FORM TRIS  POLY                     only before any quad face
// FORM QUAD  POLY
// FORM TXMS  POLY                     the textures
// FORM DETA  POLY  any                skipped (pad)
// FORM GRUP  POLY  any                skipped (pad)
// FACE       LINE  6 x LineFaceCount  LineFace: 0 unused, 2 and 4 vertex indices (i16)
// FACE       TRIS  8 x TrisFaceCount  TrisFace: 0 unused, 2, 4, 6 vertex indices
// MAPS       TRIS  16 x TrisMapCount  TrisMap: 0 face, 2 texture, 4 to 14 u, v of corners 1 to 3
// FACE       QUAD  10 x QuadFaceCount QuadFace: 0 unused, 2, 4, 6, 8 vertex indices
// MAPS       QUAD  20 x QuadMapCount  QuadMap: 0 face, 2 texture, 4 to 18 u, v of corners 1 to 4
// INFO       TXMS  4                  two i16 counts: TextureCount is their sum
// TXMP       TXMS  12 + w x h         0 name[8], 8 i16 width w, 10 i16 height h, 12 bitmap (pad)
// TXMA       TXMS  14 + w x h + n     as TXMP with an unused i16 at 12, the bitmap at 14,
//                                     then n bytes skipped (pad)
// TXMD       TXMS  any                skipped (pad)
// A count is the chunk size divided by the record size, rounded down; the
// whole chunk is copied. A later chunk of the same kind replaces the list.
// Each TXMS form counts its textures from entry 0: a later form without an
// INFO fills the existing list again from the start. Once the whole file is
// read, every entry of the texture list must have a bitmap.
// A tag a level does not accept is reported as unknown before anything
// about its size; the size checks belong to the chunks that are read.
#include "iff/eor.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "lib/mem.h"

using namespace iff_id;

static constexpr IffTag REAL = iff_tag("REAL");
static constexpr IffTag INFO = iff_tag("INFO");
static constexpr IffTag APPR = iff_tag("APPR");
static constexpr IffTag OBJT = iff_tag("OBJT");
static constexpr IffTag POLY = iff_tag("POLY");
static constexpr IffTag ATTR = iff_tag("ATTR");
static constexpr IffTag VERT = iff_tag("VERT");
static constexpr IffTag LINE = iff_tag("LINE");
static constexpr IffTag TRIS = iff_tag("TRIS");
static constexpr IffTag QUAD = iff_tag("QUAD");
static constexpr IffTag TXMS = iff_tag("TXMS");
static constexpr IffTag DETA = iff_tag("DETA");
static constexpr IffTag GRUP = iff_tag("GRUP");
static constexpr IffTag FACE = iff_tag("FACE");
static constexpr IffTag MAPS = iff_tag("MAPS");
static constexpr IffTag TXMP = iff_tag("TXMP");
static constexpr IffTag TXMA = iff_tag("TXMA");
static constexpr IffTag TXMD = iff_tag("TXMD");

typedef void EorLevel(IffForm *level, struct Real *Real);

static EorLevel eor_appr, eor_poly, eor_line, eor_tris, eor_quad, eor_txms;
static void eor_form(IffForm *parent, int32_t size, IffTag type, EorLevel *read, struct Real *Real);
static void eor_texture(IffForm *txms, struct Real *Real, int32_t TextureIndex, int32_t size, bool txma);
static void eor_textures_free(struct Real *Real);
static void *eor_list(IffForm *level, void *old, int32_t size);
static void eor_skip(IffForm *level, int32_t size);
static void eor_skip_form(IffForm *level, int32_t size);
static void eor_check_textures(IffForm *real, const struct Real *Real);

Real *eor_read(IffStream *iff_stream)
{
    IffForm *real = iff_init(iff_stream);
    IffTag name = iff_read_tag(real);
    IFF_FAIL_IF(real, name != REAL);
    real->tag = REAL;
    IFF_FAIL_IF(real, real->size < 4);
    real->size -= 4;
    Real *Real = (struct Real *)mem_calloc(1, sizeof(struct Real));
    IFF_FAIL_IF(real, !Real);

    while (real->size != 0) {
        IffTag tag = iff_read_tag(real);
        int32_t size = iff_read_size(real);
        switch (tag) {
        case INFO:
            IFF_FAIL_IF(real, size != 8);
            iff_read_block(real, Real->Name, 8);
            Real->Name[8] = 0;
            break;
        case FORM: {
            IffTag type = iff_read_tag(real);
            switch (type) {
            case APPR:
                eor_form(real, size, APPR, eor_appr, Real);
                break;
            case OBJT:
                eor_skip_form(real, size);
                break;
            default:
                // An unexpected form is shown on the chain by its own type;
                // its level's size is never read, but must not overflow.
                IFF_UNKNOWN(iff_form_new(real, size < 4 ? 0 : size - 4, type), type);
            }
            break;
        }
        default:
            IFF_UNKNOWN(real, tag);
        }
        real->size -= size + 8;
        IFF_FAIL_IF(real, real->size < 0);
    }
    eor_check_textures(real, Real);

    iff_free(real);
    return Real;
}

static void eor_appr(IffForm *appr, struct Real *Real)
{
    while (appr->size != 0) {
        IffTag tag = iff_read_tag(appr);
        int32_t size = iff_read_size(appr);
        switch (tag) {
        case FORM: {
            IffTag type = iff_read_tag(appr);
            if (type != POLY) IFF_UNKNOWN(appr, type);
            eor_form(appr, size, POLY, eor_poly, Real);
            break;
        }
        default:
            IFF_UNKNOWN(appr, tag);
        }
        appr->size -= size + 8;
        IFF_FAIL_IF(appr, appr->size < 0);
    }
}

static void eor_poly(IffForm *poly, struct Real *Real)
{
    while (poly->size != 0) {
        IffTag tag = iff_read_tag(poly);
        int32_t size = iff_read_size(poly);
        switch (tag) {
        case INFO:
        case ATTR:
            eor_skip(poly, size);
            break;
        case VERT:
            Real->VertexList = (Vertex *)eor_list(poly, Real->VertexList, size);
            IFF_FAIL_IF(poly, !Real->VertexList);
            Real->VertexCount = (int32_t)((uint32_t)size / sizeof(Vertex));
            iff_read_block(poly, Real->VertexList, size);
            break;
        case FORM: {
            IffTag type = iff_read_tag(poly);
            switch (type) {
            case LINE:
                eor_form(poly, size, LINE, eor_line, Real);
                break;
            case TRIS:
                eor_form(poly, size, TRIS, eor_tris, Real);
                break;
            case QUAD:
                eor_form(poly, size, QUAD, eor_quad, Real);
                break;
            case TXMS:
                eor_form(poly, size, TXMS, eor_txms, Real);
                break;
            case DETA:
            case GRUP:
                eor_skip_form(poly, size);
                break;
            default:
                IFF_UNKNOWN(poly, type);
            }
            break;
        }
        default:
            IFF_UNKNOWN(poly, tag);
        }
        poly->size -= size + 8;
        IFF_FAIL_IF(poly, poly->size < 0);
    }
}

// Line faces come before every triangle and quad face.
static void eor_line(IffForm *line, struct Real *Real)
{
    IFF_FAIL_IF(line, Real->TrisFaceCount);
    IFF_FAIL_IF(line, Real->QuadFaceCount);
    while (line->size != 0) {
        IffTag tag = iff_read_tag(line);
        int32_t size = iff_read_size(line);
        switch (tag) {
        case FACE:
            Real->LineFaceList = (LineFace *)eor_list(line, Real->LineFaceList, size);
            IFF_FAIL_IF(line, !Real->LineFaceList);
            Real->LineFaceCount = (int32_t)((uint32_t)size / sizeof(LineFace));
            iff_read_block(line, Real->LineFaceList, size);
            break;
        default:
            IFF_UNKNOWN(line, tag);
        }
        line->size -= size + 8;
        IFF_FAIL_IF(line, line->size < 0);
    }
}

// Triangle faces come before every quad face.
static void eor_tris(IffForm *tris, struct Real *Real)
{
    IFF_FAIL_IF(tris, Real->QuadFaceCount);
    while (tris->size != 0) {
        IffTag tag = iff_read_tag(tris);
        int32_t size = iff_read_size(tris);
        switch (tag) {
        case FACE:
            Real->TrisFaceList = (TrisFace *)eor_list(tris, Real->TrisFaceList, size);
            IFF_FAIL_IF(tris, !Real->TrisFaceList);
            Real->TrisFaceCount = (int32_t)((uint32_t)size / sizeof(TrisFace));
            iff_read_block(tris, Real->TrisFaceList, size);
            break;
        case MAPS:
            Real->TrisMapList = (TrisMap *)eor_list(tris, Real->TrisMapList, size);
            IFF_FAIL_IF(tris, !Real->TrisMapList);
            Real->TrisMapCount = (int32_t)((uint32_t)size / sizeof(TrisMap));
            iff_read_block(tris, Real->TrisMapList, size);
            break;
        default:
            IFF_UNKNOWN(tris, tag);
        }
        tris->size -= size + 8;
        IFF_FAIL_IF(tris, tris->size < 0);
    }
}

static void eor_quad(IffForm *quad, struct Real *Real)
{
    while (quad->size != 0) {
        IffTag tag = iff_read_tag(quad);
        int32_t size = iff_read_size(quad);
        switch (tag) {
        case FACE:
            Real->QuadFaceList = (QuadFace *)eor_list(quad, Real->QuadFaceList, size);
            IFF_FAIL_IF(quad, !Real->QuadFaceList);
            Real->QuadFaceCount = (int32_t)((uint32_t)size / sizeof(QuadFace));
            iff_read_block(quad, Real->QuadFaceList, size);
            break;
        case MAPS:
            Real->QuadMapList = (QuadMap *)eor_list(quad, Real->QuadMapList, size);
            IFF_FAIL_IF(quad, !Real->QuadMapList);
            Real->QuadMapCount = (int32_t)((uint32_t)size / sizeof(QuadMap));
            iff_read_block(quad, Real->QuadMapList, size);
            break;
        default:
            IFF_UNKNOWN(quad, tag);
        }
        quad->size -= size + 8;
        IFF_FAIL_IF(quad, quad->size < 0);
    }
}

// TextureIndex counts the texture chunks stored so far, from 0 at the start
// of every TXMS form and again after an INFO, which starts a new list. A form
// may fill fewer entries than the list holds: a later form can fill the rest
// or replace entries, and the end of the file checks that none is left empty.
static void eor_txms(IffForm *txms, struct Real *Real)
{
    int32_t TextureIndex = 0;
    while (txms->size != 0) {
        IffTag tag = iff_read_tag(txms);
        int32_t size = iff_read_size(txms);
        switch (tag) {
        case INFO: {
            IFF_FAIL_IF(txms, size != 4);
            int16_t first = iff_read_short(txms);
            int16_t second = iff_read_short(txms);
            eor_textures_free(Real);
            Real->TextureCount = first + second;
            IFF_FAIL_IF(txms, Real->TextureCount < 0);
            // Every entry needs a texture chunk of 22 bytes at least (chunk
            // header, 12-byte layout, one texel, pad) somewhere after this
            // one: a stream that cannot hold them all cannot fill the list.
            iff_need(txms, Real->TextureCount * 22);
            Real->TextureList =
                (Texture *)mem_calloc(Real->TextureCount ? (size_t)Real->TextureCount : 1, sizeof(Texture));
            IFF_FAIL_IF(txms, !Real->TextureList);
            TextureIndex = 0;
            break;
        }
        case TXMP:
            TextureIndex++;
            IFF_FAIL_IF(txms, TextureIndex > Real->TextureCount);
            eor_texture(txms, Real, TextureIndex - 1, size, false);
            break;
        case TXMA:
            TextureIndex++;
            IFF_FAIL_IF(txms, TextureIndex > Real->TextureCount);
            eor_texture(txms, Real, TextureIndex - 1, size, true);
            break;
        case TXMD:
            eor_skip(txms, size);
            break;
        default:
            IFF_UNKNOWN(txms, tag);
        }
        txms->size -= size + 8;
        IFF_FAIL_IF(txms, txms->size < 0);
    }
}

// Fills entry TextureIndex (from 0) from a TXMP chunk, or from a TXMA chunk
// with its unused i16 after the height and its trailing bytes.
static void eor_texture(IffForm *txms, struct Real *Real, int32_t TextureIndex, int32_t size, bool txma)
{
    char name[8];
    iff_read_block(txms, name, 8);
    int32_t width = iff_read_short(txms);
    int32_t height = iff_read_short(txms);
    if (txma) iff_read_short(txms);
    IFF_FAIL_IF(txms, width <= 0);
    IFF_FAIL_IF(txms, height <= 0);
    if (txma) IFF_FAIL_IF(txms, size < 14 + width * height);
    else IFF_FAIL_IF(txms, size != 12 + width * height);
    iff_need(txms, width * height);

    Texture *texture = &Real->TextureList[TextureIndex];
    memcpy(texture->name, name, 8);
    texture->name[8] = 0;
    texture->width = width;
    texture->height = height;
    mem_free(texture->bitmap);
    Real->TextureList[TextureIndex].bitmap = (uint8_t *)mem_malloc((size_t)width * height);
    IFF_FAIL_IF(txms, !Real->TextureList[TextureIndex].bitmap);
    iff_read_block(txms, texture->bitmap, width * height);
    if (txma) iff_skip(txms, size - width * height - 14);
    iff_pad(txms);
}

// Releases a texture list that a new INFO replaces.
static void eor_textures_free(struct Real *Real)
{
    for (int32_t i = 0; Real->TextureList && i < Real->TextureCount; i++) mem_free(Real->TextureList[i].bitmap);
    mem_free(Real->TextureList);
    Real->TextureList = nullptr;
    Real->TextureCount = 0;
}

// Opens the child level of a nested form, reads it to its end and releases it.
static void eor_form(IffForm *parent, int32_t size, IffTag type, EorLevel *read, struct Real *Real)
{
    IFF_FAIL_IF(parent, size < 4);
    IffForm *form = iff_form_new(parent, size - 4, type);
    read(form, Real);
    iff_form_free(form);
}

// A list of size bytes in place of the old one, once the stream is known to
// hold them; one byte at least, so that an empty list is not taken for a failure.
static void *eor_list(IffForm *level, void *old, int32_t size)
{
    IFF_FAIL_IF(level, size < 0);
    iff_need(level, size);
    mem_free(old);
    return mem_malloc(size ? (size_t)size : 1);
}

// A chunk of size bytes that nothing reads, and its pad.
static void eor_skip(IffForm *level, int32_t size)
{
    IFF_FAIL_IF(level, size < 0);
    iff_skip(level, size);
    iff_pad(level);
}

// A nested form that nothing reads (its type is read already), and its pad.
static void eor_skip_form(IffForm *level, int32_t size)
{
    IFF_FAIL_IF(level, size < 4);
    iff_skip(level, size - 4);
    iff_pad(level);
}

// The consumers upload and draw every entry of the list: one that no texture
// chunk filled is refused once the whole file has been read.
static void eor_check_textures(IffForm *real, const struct Real *Real)
{
    for (int32_t i = 0; i < Real->TextureCount; i++) {
        if (Real->TextureList[i].bitmap) continue;
        char text[64];
        snprintf(text, sizeof text, "texture %d of %d has no bitmap", (int)i, (int)Real->TextureCount);
        iff_fail(real, text, __FILE__, __LINE__);
    }
}

void eor_free(Real *real)
{
    if (!real) return;
    mem_free(real->LineFaceList);
    mem_free(real->TrisMapList);
    mem_free(real->TrisFaceList);
    mem_free(real->QuadMapList);
    mem_free(real->QuadFaceList);
    mem_free(real->VertexList);
    if (real->TextureList)
        for (int32_t i = 0; i < real->TextureCount; i++) mem_free(real->TextureList[i].bitmap);
    mem_free(real->TextureList);
    mem_free(real);
}

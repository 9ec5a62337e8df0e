// Shape file: the accepted tree read back to the records as stored, skipped
// chunks with their pads, the face order, textures, and malformed files.
#include <stdlib.h>
#include <string.h>

#include <functional>

#include "iff/eor.h"
#include "tests/fixture.h"
#include "tests/report.h"

// Builds shape files in memory with the IFF writer, stores them as fixtures and runs them through
// eor_read, then checks either the record that comes back or the fatal report. A Body writes the
// contents of one form, and put_form nests bodies, so a test spells out a chunk tree as nested or
// joined functions. Well-formed shapes come from full_shape and real_file; the damaged ones come
// from bodies with wrong sizes or order, or from patching size fields in finished bytes. A record
// that loads is released with eor_free, while a refused file ends in a report that names the
// failed condition and the enclosing forms, innermost first.
typedef std::function<void(IffWriter *)> Body;

// The bytes go through a real fixture file, so the stream under test is opened as for a shape on
// disk. The caller owns the result and releases it with eor_free. Its signature also lets the
// malformed-file table pass it on as the reader to run.
static Real *read_real(const std::string &name, const Bytes &bytes)
{
    return eor_read(stream_init(fixture_file(name, bytes)));
}

// The body runs between begin and end on the same writer, so whatever it writes, further put_form
// calls included, lands inside this form.
static void put_form(IffWriter *w, const char *type, const Body &body)
{
    iffw_form_begin(w, type);
    body(w);
    iffw_form_end(w);
}

// FORM REAL, FORM APPR, FORM POLY around what poly writes.
static Bytes real_bytes(const Body &poly)
{
    return iff_form_bytes("REAL", [&](IffWriter *w) {
        put_form(w, "APPR", [&](IffWriter *w) { put_form(w, "POLY", poly); });
    });
}

// The texture count is the sum of the two numbers: 2 and 1 declare three textures, and -2 and 1
// give -1, which the reader refuses.
static void put_txms_info(IffWriter *w, int first, int second)
{
    iffw_chunk_begin(w, "INFO");
    iffw_put_i16(w, (int16_t)first);
    iffw_put_i16(w, (int16_t)second);
    iffw_chunk_end(w);
}

// A TXMP (or, with trailing bytes, a TXMA) chunk whose bitmap counts up from
// 0; bitmap_size may differ from width x height to make a malformed chunk.
static void put_texture(IffWriter *w, const char *tag, int width, int height, int bitmap_size, int trailing = -1)
{
    // A TXMP header is 8 + 2 + 2 = 12 bytes and a TXMA header 14, because of one more 16-bit
    // field. Those are the 12 and 14 in the reader's size conditions.
    bool txma = strcmp(tag, "TXMA") == 0;
    iffw_chunk_begin(w, tag);
    iffw_put(w, "texname!", 8);
    iffw_put_i16(w, (int16_t)width);
    iffw_put_i16(w, (int16_t)height);
    if (txma) iffw_put_i16(w, 0x1234);
    for (int i = 0; i < bitmap_size; i++) iffw_put_u8(w, (uint8_t)i);
    // Trailing bytes go into a TXMA alone, so a caller may pass the same count for both tags. The
    // default of -1 writes none.
    for (int i = 0; txma && i < trailing; i++) iffw_put_u8(w, 0xEE);
    iffw_chunk_end(w);
}

// A count of 0 still writes the TRIS form with a FACE chunk of size 0, which the face order test
// depends on.
static void put_tris_face(IffWriter *w, int count)
{
    put_form(w, "TRIS", [&](IffWriter *w) {
        std::vector<TrisFace> faces(count, tris_face(0, 1, 2));
        iffw_chunk(w, "FACE", faces.data(), faces.size() * sizeof(TrisFace));
    });
}

static void put_quad_face(IffWriter *w)
{
    QuadFace face = quad_face(0, 1, 2, 3);
    put_form(w, "QUAD", [&](IffWriter *w) { iffw_chunk(w, "FACE", &face, sizeof face); });
}

static void put_line_face(IffWriter *w)
{
    LineFace face = line_face(0, 1);
    put_form(w, "LINE", [&](IffWriter *w) { iffw_chunk(w, "FACE", &face, sizeof face); });
}

// One shape with every kind of list, so that its file has LINE, TRIS, QUAD and TXMS forms for the
// overrun cases to patch.
static ShapeRecords full_shape()
{
    ShapeRecords shape;
    shape.name = "bodyname";
    // 70000 does not fit in 16 bits, so a reader that narrowed the coordinates would fail the
    // comparison.
    shape.vertices = {{1, 2, 3}, {-4, 5, -6}, {70000, 0, -70000}, {0, 0, 1}};
    shape.lines = {line_face(0, 1), line_face(2, 3)};
    shape.tris = {tris_face(0, 1, 2), tris_face(1, 2, 3)};
    shape.quads = {quad_face(0, 1, 2, 3)};
    shape.tris_maps = {tris_map(1, 0, {0, 0}, {2, 0}, {0, 4})};
    shape.quad_maps = {quad_map(0, 1, {0, 0}, {1, 0}, {1, 1}, {0, 1})};
    // 3 x 5 gives 15 bitmap bytes, an odd chunk size, so a pad byte stands before the next
    // texture.
    TextureRecord odd{"skin", 3, 5, Bytes(15), false};
    for (int i = 0; i < 15; i++) odd.bitmap[i] = (uint8_t)(200 + i);
    TextureRecord txma{"longname", 2, 2, {9, 8, 7, 6}, true};
    shape.textures = {odd, txma};
    return shape;
}

template <typename T> static void expect_list(const T *list, int32_t count, const std::vector<T> &expected)
{
    // The counts must match before memcmp, which would otherwise read past the shorter list. A
    // failed ASSERT leaves this helper but not the calling test, so the other lists are still
    // compared.
    ASSERT_EQ(count, (int32_t)expected.size());
    EXPECT_EQ(memcmp(list, expected.data(), expected.size() * sizeof(T)), 0);
}

TEST(Shape, ReadsEveryRecordAsStored)
{
    ShapeRecords shape = full_shape();
    Real *real = read_real("real", real_file(shape));
    EXPECT_STREQ(real->Name, "bodyname");
    expect_list(real->VertexList, real->VertexCount, shape.vertices);
    expect_list(real->LineFaceList, real->LineFaceCount, shape.lines);
    expect_list(real->TrisFaceList, real->TrisFaceCount, shape.tris);
    expect_list(real->QuadFaceList, real->QuadFaceCount, shape.quads);
    expect_list(real->TrisMapList, real->TrisMapCount, shape.tris_maps);
    expect_list(real->QuadMapList, real->QuadMapCount, shape.quad_maps);
    // An ASSERT, since the loop below indexes two textures whatever the count.
    ASSERT_EQ(real->TextureCount, 2);
    for (int i = 0; i < 2; i++) {
        const TextureRecord &t = shape.textures[i];
        const Texture &texture = real->TextureList[i];
        EXPECT_EQ(texture.name, t.name);
        EXPECT_EQ(texture.width, t.width);
        EXPECT_EQ(texture.height, t.height);
        // The length comes from the expected record, as the comparison needs width x height bytes:
        // 15 for the first texture and 4 for the second.
        EXPECT_EQ(Bytes(texture.bitmap, texture.bitmap + t.bitmap.size()), t.bitmap);
    }
    eor_free(real);
}

TEST(Shape, EmptyFormIsAZeroRecord)
{
    Real *real = read_real("real-empty", iff_form_bytes("REAL", [](IffWriter *) {}));
    Real zero;
    // memset clears padding bytes too, so the whole struct can be compared: every count must be 0
    // and every pointer null.
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(real, &zero, sizeof zero), 0);
    eor_free(real);
}

TEST(Shape, CountsRoundDownAndTheWholeChunkIsCopied)
{
    Bytes hundred(100);
    // Bytes 1 to 100 contain no zero, so a tail that was left cleared instead of copied would
    // show.
    for (int i = 0; i < 100; i++) hundred[i] = (uint8_t)(i + 1);
    Real *real = read_real("real-vert", real_bytes([&](IffWriter *w) { iffw_chunk(w, "VERT", hundred.data(), 100); }));
    // A vertex takes 12 bytes: 100 / 12 is 8, with 4 bytes over. The next check reads those 4 as
    // well, so the buffer must hold the full chunk, not just 8 x 12 = 96 bytes.
    EXPECT_EQ(real->VertexCount, 8);
    EXPECT_EQ(Bytes((uint8_t *)real->VertexList, (uint8_t *)real->VertexList + 100), hundred);
    EXPECT_EQ(real->TextureList, nullptr);
    eor_free(real);
}

// A skipped chunk must take its header, data and pad from the remaining size of the level it is
// in. One byte of error would make the reader look for the next tag in the wrong place, so the
// vertex and the texture after the skipped chunks act as the check.
TEST(Shape, SkippedChunksAndTheirPadsAreCharged)
{
    Vertex vertex = {7, 8, 9};
    Bytes bytes = iff_form_bytes("REAL", [&](IffWriter *w) {
        put_form(w, "OBJT", [](IffWriter *w) { iffw_put(w, "abc", 3); }); // odd: a pad at the REAL level
        put_form(w, "APPR", [&](IffWriter *w) {
            put_form(w, "POLY", [&](IffWriter *w) {
                iffw_chunk(w, "INFO", "12345", 5);
                iffw_chunk(w, "ATTR", "1", 1);
                put_form(w, "DETA", [](IffWriter *w) { iffw_put(w, "d", 1); });
                // XXXX is not a known tag, yet the file loads: a skipped GRUP form is passed over
                // whole, without looking at the chunks in it.
                put_form(w, "GRUP", [](IffWriter *w) { iffw_chunk(w, "XXXX", "", 0); });
                iffw_chunk(w, "VERT", &vertex, sizeof vertex);
                put_form(w, "TXMS", [](IffWriter *w) {
                    iffw_chunk(w, "TXMD", "odd", 3);
                    put_txms_info(w, 1, 0);
                    put_texture(w, "TXMA", 2, 2, 4, 22); // size 40: 18 read, 22 skipped
                    // An empty chunk right after the TXMA shows that the 22 trailing bytes were
                    // passed over exactly.
                    iffw_chunk(w, "TXMD", "", 0);
                });
            });
        });
    });
    Real *real = read_real("real-skips", bytes);
    ASSERT_EQ(real->VertexCount, 1);
    EXPECT_EQ(real->VertexList[0].z, 9);
    ASSERT_EQ(real->TextureCount, 1);
    EXPECT_STREQ(real->TextureList[0].name, "texname!");
    EXPECT_EQ(Bytes(real->TextureList[0].bitmap, real->TextureList[0].bitmap + 4), Bytes({0, 1, 2, 3}));
    eor_free(real);
}

// The order rule looks at the counts, not at which forms have been seen. After a TRIS form with no
// faces the triangle count is still 0, so LINE is accepted, and a later TRIS form may still bring
// the 2 triangles.
TEST(Shape, LineFormAfterAnEmptyTriangleList)
{
    Real *real = read_real("real-order", real_bytes([](IffWriter *w) {
                               put_tris_face(w, 0);
                               put_line_face(w);
                               put_tris_face(w, 2);
                               put_quad_face(w);
                           }));
    EXPECT_EQ(real->LineFaceCount, 1);
    EXPECT_EQ(real->TrisFaceCount, 2);
    EXPECT_EQ(real->QuadFaceCount, 1);
    eor_free(real);
}

TEST(Shape, MalformedFiles)
{
    auto poly = [](const Body &body) { return real_bytes(body); };
    auto txms = [](const Body &body) { return real_bytes([&](IffWriter *w) { put_form(w, "TXMS", body); }); };
    // Declares first + second textures but writes stored of them, TXMP and TXMA in turn, each 1 x
    // 1. The inner function captures by value because it runs after this one has returned.
    auto textures = [](int first, int second, int stored) {
        return [=](IffWriter *w) {
            put_txms_info(w, first, second);
            for (int i = 0; i < stored; i++) put_texture(w, i & 1 ? "TXMA" : "TXMP", 1, 1, 1, 1);
        };
    };
    // Takes 2 from the declared size of one form and leaves its contents alone, so they run past
    // its end and the remaining size at that level drops below 0.
    auto level_overrun = [](const char *type) {
        Bytes bytes = real_file(full_shape());
        patch_form_size(bytes, type, -2);
        return bytes;
    };
    Bytes long_name = iff_form_bytes("REAL", [](IffWriter *w) { iffw_chunk(w, "INFO", "ninechars", 9); });
    Bytes negative = poly([](IffWriter *w) { iffw_chunk(w, "VERT", "", 0); });
    // The size field follows the 4-byte tag. 0xFFFFFFF4 is -12 as a signed number, exactly minus
    // one vertex, so divisibility gives no hint and the sign itself has to be checked.
    put_be32_at(negative, find_tag(negative, "VERT") + 4, 0xFFFFFFF4u);
    // The declared size of 2 cannot cover even the 4-byte form type, although the type is there in
    // the file.
    Bytes short_form = {'F', 'O', 'R', 'M', 0, 0, 0, 2, 'R', 'E', 'A', 'L'};
    const char *in_poly = "POLY APPR REAL ";
    const char *in_txms = "TXMS POLY APPR REAL ";

    // Each row gives the fixture name, the bytes, the condition to be reported and the chain of
    // forms open at that point, innermost first.
    const MalformedFile cases[] = {
        {"real-type", skel_file({}), "name != REAL", "FORM "},
        {"real-norm", poly([](IffWriter *w) { iffw_chunk(w, "NORM", "", 0); }), "unknown chunk NORM", in_poly},
        {"real-lower", poly([](IffWriter *w) { iffw_chunk(w, "vert", "", 0); }), "unknown chunk vert", in_poly},
        {"real-skel-form",
         iff_form_bytes("REAL", [](IffWriter *w) { put_form(w, "SKEL", [](IffWriter *) {}); }),
         "unknown chunk SKEL", "SKEL REAL "},
        {"real-top-chunk", iff_form_bytes("REAL", [](IffWriter *w) { iffw_chunk(w, "VERT", "", 0); }),
         "unknown chunk VERT", "REAL "},
        {"real-appr-form",
         iff_form_bytes("REAL",
                        [](IffWriter *w) {
                            put_form(w, "APPR", [](IffWriter *w) { put_form(w, "TRIS", [](IffWriter *) {}); });
                        }),
         "unknown chunk TRIS", "APPR REAL "},
        {"real-poly-form", poly([](IffWriter *w) { put_form(w, "OBJT", [](IffWriter *) {}); }), "unknown chunk OBJT",
         in_poly},
        {"real-tris-chunk",
         poly([](IffWriter *w) { put_form(w, "TRIS", [](IffWriter *w) { iffw_chunk(w, "TXMP", "", 0); }); }),
         "unknown chunk TXMP", "TRIS POLY APPR REAL "},
        {"real-txms-chunk", txms([](IffWriter *w) { iffw_chunk(w, "FACE", "", 0); }), "unknown chunk FACE", in_txms},
        {"real-line-after-tris", poly([](IffWriter *w) {
             // One triangle is enough to make the count nonzero, so the LINE form after it is
             // refused, unlike after an empty list.
             put_tris_face(w, 1);
             put_line_face(w);
         }),
         "Real->TrisFaceCount", "LINE POLY APPR REAL "},
        {"real-line-after-quad", poly([](IffWriter *w) {
             put_quad_face(w);
             put_line_face(w);
         }),
         "Real->QuadFaceCount", "LINE POLY APPR REAL "},
        {"real-tris-after-quad", poly([](IffWriter *w) {
             put_quad_face(w);
             put_tris_face(w, 1);
         }),
         "Real->QuadFaceCount", "TRIS POLY APPR REAL "},
        {"real-fourth-texture", txms(textures(2, 1, 4)), "TextureIndex > Real->TextureCount", in_txms},
        {"real-texture-first", txms([](IffWriter *w) { put_texture(w, "TXMP", 1, 1, 1); }),
         "TextureIndex > Real->TextureCount", in_txms},
        {"real-textures-short", txms([&](IffWriter *w) {
             textures(2, 1, 2)(w);
             // Filler that lets the count of 3 pass the check against the rest of the stream,
             // which wants 22 bytes per texture, 66 in all. The two stored textures take 22 + 24 =
             // 46, and this chunk adds 38. The gap is then found only at the end, as texture 2
             // without a bitmap.
             iffw_chunk(w, "TXMD", Bytes(30).data(), 30);
         }),
         "texture 2 of 3 has no bitmap", "REAL "},
        {"real-texture-count", txms(textures(-2, 1, 0)), "Real->TextureCount < 0", in_txms},
        {"real-txms-info", txms([](IffWriter *w) { iffw_chunk(w, "INFO", "\1\0\0\0\0\0", 6); }), "size != 4",
         in_txms},
        {"real-txmp-size", txms([](IffWriter *w) {
             put_txms_info(w, 1, 0);
             // 2 x 2 with 5 bitmap bytes makes a size of 17, where a TXMP must have exactly 16.
             put_texture(w, "TXMP", 2, 2, 5);
         }),
         "size != 12 + width * height", in_txms},
        {"real-txma-size", txms([](IffWriter *w) {
             put_txms_info(w, 1, 0);
             // 14 + 2 = 16 bytes is below the 18 that a 2 x 2 TXMA needs. For this tag the size is
             // a lower bound, since trailing bytes are allowed.
             put_texture(w, "TXMA", 2, 2, 2, 0);
         }),
         "size < 14 + width * height", in_txms},
        {"real-width", txms([](IffWriter *w) {
             put_txms_info(w, 1, 0);
             // The size is wrong as well, 14 against 12 + 0 x 2, so the expected report also fixes
             // the order: width is checked before size.
             put_texture(w, "TXMP", 0, 2, 2);
         }),
         "width <= 0", in_txms},
        {"real-height", txms([](IffWriter *w) {
             put_txms_info(w, 1, 0);
             // 2 x -3 would lower the required size to 14 - 6 = 8, which the 14 bytes here
             // satisfy, so the size condition alone would let this height through.
             put_texture(w, "TXMA", 2, -3, 0, 0);
         }),
         "height <= 0", in_txms},
        {"real-info", long_name, "size != 8", "REAL "},
        {"real-negative", negative, "size < 0", in_poly},
        {"real-tiny-form", poly([](IffWriter *w) { iffw_put(w, "FORM\0\0\0\2LINE", 12); }), "size < 4", in_poly},
        {"real-short", short_form, "real->size < 4", "REAL "},
        {"real-real-overrun", level_overrun("REAL"), "real->size < 0", "REAL "},
        {"real-appr-overrun", level_overrun("APPR"), "appr->size < 0", "APPR REAL "},
        {"real-poly-overrun", level_overrun("POLY"), "poly->size < 0", in_poly},
        {"real-line-overrun", level_overrun("LINE"), "line->size < 0", "LINE POLY APPR REAL "},
        {"real-tris-overrun", level_overrun("TRIS"), "tris->size < 0", "TRIS POLY APPR REAL "},
        {"real-quad-overrun", level_overrun("QUAD"), "quad->size < 0", "QUAD POLY APPR REAL "},
        {"real-txms-overrun", level_overrun("TXMS"), "txms->size < 0", in_txms},
    };
    expect_iff_reports("iff/eor.cpp", read_real, cases);

    // A declared list larger than the rest of the stream is refused before it is allocated.
    Bytes huge = poly([](IffWriter *w) { iffw_chunk(w, "VERT", "", 0); });
    // The largest sizes are still positive as signed numbers, so the sign check passes this one
    // and the comparison with the stream has to stop it.
    put_be32_at(huge, find_tag(huge, "VERT") + 4, 0x7FFFFFF0u);
    EXPECT_FATAL(read_real("real-huge", huge), "\\[dear\\]: stream->offset \\+ size > stream->size, ");
    // So is a texture list that the rest of the stream cannot fill: 1000
    // entries need 22000 bytes of texture chunks at least.
    EXPECT_FATAL(read_real("real-textures-missing", txms(textures(1000, 0, 1))),
                 "\\[dear\\]: stream->offset \\+ size > stream->size, attempt to read past the end of stream 22[0-9]{3} ");
}

// Files the reader must take as the format has them, or refuse with the given
// report: texture lists filled by later TXMS forms, unknown tags whatever size
// they declare, tags that are not printable, and chunks of size 0 at each level.
TEST(Shape, LaterTextureFormsUnknownTagsAndEmptyChunks)
{
    // These helpers return bodies that run later, inside real_bytes, so they capture their
    // arguments by value.
    auto txms = [](const Body &body) { return [=](IffWriter *w) { put_form(w, "TXMS", body); }; };
    auto texture = [](const char *tag) { return [=](IffWriter *w) { put_texture(w, tag, 1, 1, 1, 1); }; };
    auto info = [](int count) { return [=](IffWriter *w) { put_txms_info(w, count, 0); }; };
    // Runs the parts in order on one writer, which puts them side by side at the same level.
    auto join = [](std::vector<Body> parts) {
        return [=](IffWriter *w) {
            for (const Body &part : parts) part(w);
        };
    };
    // The size is passed separately because the bytes contain zeros, which would end a C string
    // early. Only the pointer is captured, so the bytes must outlive the body, as literals and
    // static arrays do.
    auto raw = [](const char *bytes, size_t size) { return [=](IffWriter *w) { iffw_put(w, bytes, size); }; };
    // 0x1e is 30, which with the 8-byte header makes the 38 bytes of the array; those the literal
    // does not set are zero.
    static const char padding[38] = "TXMD\0\0\0\x1e"; // leaves room for one texture after it
    // A complete list of two for later TXMS forms to follow. Filling starts again at texture 0 in
    // each form: one more texture replaces the first, while three exceed the count. In
    // txms-filled-later the second form brings two textures after the first brought one, which
    // would be one too many if the index carried on.
    Body two_textures = txms(join({info(2), texture("TXMP"), texture("TXMA")}));
    struct Case {
        const char *name;
        Bytes bytes;
        const char *condition; // null: the file loads
        const char *chain;
    } cases[] = {
        {"txms-second-txmd", real_bytes(join({two_textures, txms([](IffWriter *w) { iffw_chunk(w, "TXMD", "x", 1); })})),
         nullptr, nullptr},
        {"txms-second-empty", real_bytes(join({two_textures, txms([](IffWriter *) {})})), nullptr, nullptr},
        {"txms-second-replaces", real_bytes(join({two_textures, txms(texture("TXMA"))})), nullptr, nullptr},
        {"txms-filled-later", real_bytes(join({txms(join({info(2), texture("TXMP")})), txms(join({texture("TXMP"),
                                                                                                 texture("TXMP")}))})),
         nullptr, nullptr},
        {"txms-second-too-many", real_bytes(join({two_textures, txms(join({texture("TXMP"), texture("TXMP"),
                                                                            texture("TXMP")}))})),
         "TextureIndex > Real->TextureCount", "TXMS POLY APPR REAL "},
        {"txms-new-list-unfilled", real_bytes(join({two_textures, txms(join({info(1), raw(padding, 38)}))})), "texture 0 of 1 has no bitmap",
         "REAL "},
        {"unknown-negative-size", real_bytes(raw("NORM\xff\xff\xff\xfb", 8)), "unknown chunk NORM",
         "POLY APPR REAL "},
        {"unknown-tiny-form-poly", real_bytes(raw("FORM\0\0\0\2NORM", 12)), "unknown chunk NORM", "POLY APPR REAL "},
        {"unknown-tiny-form-top", iff_form_bytes("REAL", raw("FORM\0\0\0\2SKEL", 12)), "unknown chunk SKEL",
         "SKEL REAL "},
        {"unknown-escape", real_bytes(raw("\x1b[2J\0\0\0\0", 8)), "unknown chunk \\x1b[2J", "POLY APPR REAL "},
        {"unknown-form-newline", iff_form_bytes("REAL", raw("FORM\0\0\0\4a\nb\x7f", 12)),
         "unknown chunk a\\x0ab\\x7f", "a\\x0ab\\x7f REAL "},
        {"empty-chunks", real_bytes(join({raw("INFO\0\0\0\0ATTR\0\0\0\0VERT\0\0\0\0", 24),
                                          [=](IffWriter *w) {
                                              put_form(w, "LINE", raw("FACE\0\0\0\0", 8));
                                              // An empty chunk is 8 bytes, tag and zero size, so
                                              // 16 bytes hold FACE and MAPS. With no faces
                                              // counted, TRIS and QUAD can follow LINE freely.
                                              put_form(w, "TRIS", raw("FACE\0\0\0\0MAPS\0\0\0\0", 16));
                                              put_form(w, "QUAD", raw("FACE\0\0\0\0MAPS\0\0\0\0", 16));
                                              put_form(w, "TXMS", raw("TXMD\0\0\0\0", 8));
                                          }})),
         nullptr, nullptr},
        {"empty-top-info", iff_form_bytes("REAL", raw("INFO\0\0\0\0", 8)), "size != 8", "REAL "},
        {"empty-txms-info", real_bytes(txms(raw("INFO\0\0\0\0", 8))), "size != 4", "TXMS POLY APPR REAL "},
        {"empty-form", real_bytes(raw("FORM\0\0\0\0TRIS", 12)), "size < 4", "POLY APPR REAL "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.condition) {
            // The read happens inside the macro because it does not return normally here, so there
            // is no record to free.
            EXPECT_FATAL(read_real(c.name, c.bytes), iff_report("iff/eor.cpp", c.condition, c.chain));
            continue;
        }
        Real *real = read_real(c.name, c.bytes);
        // A list that loads must have a bitmap in every entry, whichever TXMS form supplied it.
        // With no textures the loop checks nothing.
        for (int32_t i = 0; i < real->TextureCount; i++) EXPECT_NE(real->TextureList[i].bitmap, nullptr);
        eor_free(real);
    }
}

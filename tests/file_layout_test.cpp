// The four data files built byte by byte here, at the offsets of their
// layout tables, and read by the readers: the format writer shares the
// packed records with the readers, so a record laid out wrongly in both
// would pass every test whose fixture the writer made. Every field holds a
// value of its own, so that one read from a neighbour's bytes shows.
#include <string.h>

#include "iff/eor.h"
#include "iff/mtn.h"
#include "iff/skl.h"
#include "iff/skn.h"
#include "lib/motn.h"
#include "lib/strm.h"
#include "tests/fixture.h"

// A record of size bytes, filled with a byte no field holds, and little-endian
// values put at their offsets.
static Bytes record(size_t size)
{
    return Bytes(size, 0xEE);
}

static void put16(Bytes *bytes, size_t at, int value)
{
    (*bytes)[at] = (uint8_t)(value & 0xFF);
    (*bytes)[at + 1] = (uint8_t)((value >> 8) & 0xFF);
}

static void put32(Bytes *bytes, size_t at, int32_t value)
{
    for (int i = 0; i < 4; i++) (*bytes)[at + i] = (uint8_t)(((uint32_t)value >> (8 * i)) & 0xFF);
}

static Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

static Bytes text(const char *characters)
{
    return Bytes(characters, characters + strlen(characters));
}

// A chunk: its tag, its big-endian size, its data and a pad byte after an odd size.
static Bytes chunk(const char *tag, const Bytes &data)
{
    Bytes out = text(tag);
    uint32_t size = (uint32_t)data.size();
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((uint8_t)(size >> shift));
    out = out + data;
    if (data.size() % 2) out.push_back(0);
    return out;
}

static Bytes form(const char *type, const Bytes &body)
{
    return chunk("FORM", text(type) + body);
}

static IffStream *stream_of(const char *name, const Bytes &bytes)
{
    return stream_init(fixture_file(name, bytes));
}

TEST(FileLayout, ShapeRecordsAtTheirOffsets)
{
    Bytes vertices = record(24);
    put32(&vertices, 0, 1001), put32(&vertices, 4, -1002), put32(&vertices, 8, 1003);
    put32(&vertices, 12, 2001), put32(&vertices, 16, 2002), put32(&vertices, 20, -2003);
    Bytes line = record(6);
    put16(&line, 2, 1), put16(&line, 4, 0);
    Bytes tris = record(8);
    put16(&tris, 2, 0), put16(&tris, 4, 1), put16(&tris, 6, -3);
    Bytes tris_map = record(16);
    put16(&tris_map, 0, 7), put16(&tris_map, 2, 1);
    for (int i = 0; i < 6; i++) put16(&tris_map, 4 + 2 * i, 100 + i);
    Bytes quad = record(10);
    for (int i = 0; i < 4; i++) put16(&quad, 2 + 2 * i, 10 + i);
    Bytes quad_map = record(20);
    put16(&quad_map, 0, 9), put16(&quad_map, 2, 0);
    for (int i = 0; i < 8; i++) put16(&quad_map, 4 + 2 * i, 200 + i);
    Bytes counts = record(4);
    put16(&counts, 0, 1), put16(&counts, 2, 1);
    // TXMP: name, width at 8, height at 10, the bitmap at 12; TXMA: the same
    // with an unused i16 at 12, the bitmap at 14, then bytes not used.
    Bytes txmp = text("TEXONE..") + record(4);
    put16(&txmp, 8, 3), put16(&txmp, 10, 1);
    txmp = txmp + Bytes{5, 6, 7};
    Bytes txma = text("TEXTWO..") + record(6);
    put16(&txma, 8, 1), put16(&txma, 10, 2), put16(&txma, 12, 0x4444);
    txma = txma + Bytes{8, 9} + Bytes{0x55, 0x55, 0x55};

    Bytes poly = chunk("VERT", vertices) + form("LINE", chunk("FACE", line)) +
                 form("TRIS", chunk("FACE", tris) + chunk("MAPS", tris_map)) +
                 form("QUAD", chunk("FACE", quad) + chunk("MAPS", quad_map)) +
                 form("TXMS", chunk("INFO", counts) + chunk("TXMP", txmp) + chunk("TXMA", txma));
    Bytes file = form("REAL", chunk("INFO", text("SHAPENAM")) + form("APPR", form("POLY", poly)));
    Real *real = eor_read(stream_of("layout-shape", file));

    EXPECT_STREQ(real->Name, "SHAPENAM");
    ASSERT_EQ(real->VertexCount, 2);
    EXPECT_EQ(real->VertexList[0].x, 1001);
    EXPECT_EQ(real->VertexList[0].y, -1002);
    EXPECT_EQ(real->VertexList[1].z, -2003);
    ASSERT_EQ(real->LineFaceCount, 1);
    EXPECT_EQ(real->LineFaceList[0].Index[0], 1);
    EXPECT_EQ(real->LineFaceList[0].Index[1], 0);
    ASSERT_EQ(real->TrisFaceCount, 1);
    EXPECT_EQ(real->TrisFaceList[0].Index[1], 1);
    EXPECT_EQ(real->TrisFaceList[0].Index[2], -3);
    ASSERT_EQ(real->TrisMapCount, 1);
    const TrisMap &tm = real->TrisMapList[0];
    EXPECT_EQ(tm.Face, 7);
    EXPECT_EQ(tm.Texture, 1);
    EXPECT_EQ(tm.Corner[0].u, 100);
    EXPECT_EQ(tm.Corner[0].v, 101);
    EXPECT_EQ(tm.Corner[2].v, 105);
    ASSERT_EQ(real->QuadFaceCount, 1);
    EXPECT_EQ(real->QuadFaceList[0].Index[0], 10);
    EXPECT_EQ(real->QuadFaceList[0].Index[3], 13);
    ASSERT_EQ(real->QuadMapCount, 1);
    const QuadMap &qm = real->QuadMapList[0];
    EXPECT_EQ(qm.Face, 9);
    EXPECT_EQ(qm.Texture, 0);
    EXPECT_EQ(qm.Corner[1].u, 202);
    EXPECT_EQ(qm.Corner[3].v, 207);
    ASSERT_EQ(real->TextureCount, 2);
    const Texture &one = real->TextureList[0], &two = real->TextureList[1];
    EXPECT_STREQ(one.name, "TEXONE..");
    EXPECT_EQ(one.width, 3);
    EXPECT_EQ(one.height, 1);
    EXPECT_EQ(memcmp(one.bitmap, "\x05\x06\x07", 3), 0);
    EXPECT_STREQ(two.name, "TEXTWO..");
    EXPECT_EQ(two.width, 1);
    EXPECT_EQ(two.height, 2);
    EXPECT_EQ(memcmp(two.bitmap, "\x08\x09", 2), 0);
    eor_free(real);
}

TEST(FileLayout, LimbFieldsAtTheirOffsets)
{
    // Two limbs: Parent at 9, SkelAngle X, Y, Z at 11, 13, 15 (each the first
    // byte of a 2-byte slot), PoseAngle at 17, 19, 21, Length at 23, Offset
    // x, y, z at 27, 31, 35.
    Bytes limbs;
    for (int l = 0; l < 2; l++) {
        Bytes limb = record(39);
        put16(&limb, 9, l - 1);
        for (int k = 0; k < 3; k++) {
            limb[11 + 2 * k] = (uint8_t)(10 * l + k + 1);
            limb[17 + 2 * k] = (uint8_t)(10 * l + k + 4);
        }
        put32(&limb, 23, 300 + l);
        put32(&limb, 27, -400 - l), put32(&limb, 31, 500 + l), put32(&limb, 35, 600 + l);
        limbs = limbs + limb;
    }
    Bytes version = record(2);
    put16(&version, 0, 2);
    Skeleton *skeleton = skl_read(stream_of("layout-skeleton", form("SKEL", chunk("VERS", version) + chunk("LIMB", limbs))));

    ASSERT_EQ(skeleton->LimbCount, 2);
    const Limb &root = skeleton->LimbList[0], &limb = skeleton->LimbList[1];
    EXPECT_EQ(+root.Parent, -1);
    EXPECT_EQ(+limb.Parent, 0);
    EXPECT_EQ(+limb.SkelAngle.X, 11);
    EXPECT_EQ(+limb.SkelAngle.Y, 12);
    EXPECT_EQ(+limb.SkelAngle.Z, 13);
    EXPECT_EQ(+limb.SkelAngle.XHigh, 0xEE);
    EXPECT_EQ(+limb.PoseAngle.X, 14);
    EXPECT_EQ(+limb.PoseAngle.Y, 15);
    EXPECT_EQ(+limb.PoseAngle.Z, 16);
    EXPECT_EQ(+root.PoseAngle.Z, 6);
    EXPECT_EQ(+limb.Length, 301);
    EXPECT_EQ(+limb.Offset.x, -401);
    EXPECT_EQ(+limb.Offset.y, 501);
    EXPECT_EQ(+limb.Offset.z, 601);
    skl_free(skeleton);
}

TEST(FileLayout, SkinEntriesAreSigned16BitLimbNumbers)
{
    Skin *skin = skn_read(stream_of("layout-skin", form("SKIN", chunk("LINK", Bytes{3, 0, 0xFF, 0xFF, 0x01, 0x02}))));
    ASSERT_EQ(skin->SkinCount, 3);
    EXPECT_EQ(skin->SkinList[0], 3);
    EXPECT_EQ(skin->SkinList[1], -1);
    EXPECT_EQ(skin->SkinList[2], 0x0201);
    skn_free(skin);
}

TEST(FileLayout, MotionHeaderAndListsAtTheirOffsets)
{
    // The header: Name within 0..76, LimbCount at 77, 2 bytes, PoseCount at
    // 81. One limb, two poses: 2 delta records, then the 6 angle bytes as
    // one literal run.
    Bytes header = record(83);
    memcpy(header.data(), "walk\0", 5);
    put16(&header, 77, 1), put16(&header, 81, 2);
    Bytes deltas(36);
    for (size_t i = 0; i < deltas.size(); i++) deltas[i] = (uint8_t)i;
    Bytes packed = {6, 21, 22, 31, 32, 41, 42};
    Motn *head = mtn_read(stream_of("layout-motion", form("MOTN", chunk("MOTN", header) + chunk("PRLE", deltas + packed))));

    const Motn *walk = head->next;
    ASSERT_NE(walk, nullptr);
    EXPECT_STREQ(walk->motn.Name, "walk");
    EXPECT_EQ(+walk->motn.LimbCount, 1);
    EXPECT_EQ(+walk->motn.PoseCount, 2);
    EXPECT_EQ(memcmp(&walk->motn, header.data(), 83), 0);
    EXPECT_EQ(memcmp(walk->DeltaList, deltas.data(), 36), 0);
    EXPECT_EQ(walk->DeltaList[1].Bytes[0], 18);
    EXPECT_EQ(memcmp(walk->AngleList, "\x15\x16\x1f\x20\x29\x2a", 6), 0);
    motn_free(head);
}

// Skin file: the limb of every vertex, and the one-chunk framing.
#include <stdlib.h>

#include "iff/skn.h"
#include "tests/fixture.h"
#include "tests/report.h"

// Loads small skin files through a stream and checks the limb numbers that come back, or the
// report when the single LINK chunk doesn't fill its form exactly.
static Skin *read_skin(const std::string &name, const Bytes &bytes)
{
    return skn_read(stream_init(fixture_file(name, bytes)));
}

static void skin_release(Skin *skin)
{
    skn_free(skin);
}

TEST(Skin, ReadsLimbNumbersInVertexOrder)
{
    Skin *skin = read_skin("skin", skin_file({3, 0, -1, 258}));
    ASSERT_EQ(skin->SkinCount, 4);
    EXPECT_EQ(skin->SkinList[0], 3);
    EXPECT_EQ(skin->SkinList[1], 0);
    EXPECT_EQ(skin->SkinList[2], -1); // FF FF is signed
    // 258 is stored as 02 01, low byte first, so both bytes and their order matter; swapped, it
    // would read 513.
    EXPECT_EQ(skin->SkinList[3], 258);
    skin_release(skin);

    skin = read_skin("empty-link", skin_file({}));
    EXPECT_EQ(skin->SkinCount, 0);
    skin_release(skin);
}

TEST(Skin, MalformedFiles)
{
    // The form has 20 bytes after its type; less the 8-byte LINK header that leaves 12, not the 4
    // that LINK declares.
    Bytes trailing = iff_form_bytes("SKIN", [](IffWriter *w) {
        iffw_chunk(w, "LINK", "\1\0\2\0", 4);
        iffw_chunk(w, "LOCK", "", 0);
    });
    // A 3-byte LINK whose pad byte the form counts.
    Bytes odd = iff_form_bytes("SKIN", [](IffWriter *w) { iffw_chunk(w, "LINK", "\1\0\2", 3); });
    Bytes not_link = skin_file({1});
    memcpy(&not_link[find_tag(not_link, "LINK")], "LINX", 4);
    // 0xFFFFFFF8 is -8, and the form has 0 bytes left after its type, so 0 - 8 equals it: the size
    // comparison alone would let this through, and only the sign check refuses it.
    Bytes negative = {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'S', 'K', 'I', 'N', 'L', 'I', 'N', 'K', 0xFF, 0xFF, 0xFF, 0xF8};
    Bytes short_form = {'F', 'O', 'R', 'M', 0, 0, 0, 2, 'S', 'K', 'I', 'N'};

    const MalformedFile cases[] = {
        {"skin-type", skel_file({}), "name != SKIN", "FORM "},
        {"skin-not-link", not_link, "name != LINK", "SKIN "},
        {"skin-trailing", trailing, "size != skin->size - 8", "SKIN "},
        {"skin-odd", odd, "size != skin->size - 8", "SKIN "},
        {"skin-negative", negative, "size < 0", "SKIN "},
        {"skin-short", short_form, "skin->size < 4", "SKIN "},
    };
    expect_iff_reports("iff/skn.cpp", read_skin, cases);
}

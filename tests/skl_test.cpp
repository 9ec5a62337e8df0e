// Skeleton file: limbs read in place, skipped chunks with their pads, and the
// checks on versions, LIMB chunks, sizes and parents.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "iff/skl.h"
#include "tests/fixture.h"
#include "tests/report.h"

// Builds small skeleton files in memory, writes each out as a fixture and loads it through a
// stream. skel_file gives the ordinary layout for a list of limbs, iff_form_bytes places chunks
// one by one where a test needs another order or size, and some malformed cases patch bytes of a
// finished file. A skeleton that loads is released before the next is read; a refused file is
// matched by its report.
static Skeleton *read_skeleton(const std::string &name, const Bytes &bytes)
{
    return skl_read(stream_init(fixture_file(name, bytes)));
}

static void skeleton_release(Skeleton *skeleton)
{
    skl_free(skeleton);
}

// Each parent precedes its child (-1, 0, 1), as the reader demands. Lengths of both signs and
// angles up to 255 expose a field read with the wrong sign.
static std::vector<Limb> chain_of_three()
{
    std::vector<Limb> limbs = {make_limb(-1, 0), make_limb(0, 10, 1, 2, 3), make_limb(1, -7, -4, 5, -6)};
    limb_skel_angle(&limbs[1], 64, 0, 255);
    limb_pose_angle(&limbs[1], 1, 2, 3);
    limb_skel_angle(&limbs[2], 0, 128, 0);
    limbs[2].SkelAngle.XHigh = 0x5A; // the slot's second byte is kept as stored
    return limbs;
}

TEST(Skeleton, ReadsLimbsAsStored)
{
    std::vector<Limb> limbs = chain_of_three();
    Skeleton *skeleton = read_skeleton("skel", skel_file(limbs));
    ASSERT_EQ(skeleton->LimbCount, 3);
    EXPECT_EQ(memcmp(skeleton->LimbList, limbs.data(), 3 * sizeof(Limb)), 0);
    const Limb &limb = skeleton->LimbList[1];
    // The unary plus makes a temporary of the field: EXPECT_EQ takes references, which a member of
    // a packed record can't safely give, and a byte would otherwise print as a character.
    EXPECT_EQ(+limb.Parent, 0);
    EXPECT_EQ(+limb.SkelAngle.X, 64);
    EXPECT_EQ(+limb.SkelAngle.Z, 255);
    EXPECT_EQ(+limb.PoseAngle.Y, 2);
    EXPECT_EQ(+limb.Length, 10);
    EXPECT_EQ(+limb.Offset.z, 3);
    EXPECT_EQ(+skeleton->LimbList[2].Length, -7);
    skeleton_release(skeleton);
}

TEST(Skeleton, SkipsLockAndSensWithTheirPadsAndNeedsNoVersion)
{
    Limb root = make_limb(-1, 5);
    // LOCK (3 bytes), SENS (1) and LIMB (39) are odd, so each needs its pad stepped over; one
    // missed pad and the next tag would be read a byte early.
    Bytes bytes = iff_form_bytes("SKEL", [&](IffWriter *w) {
        iffw_chunk(w, "LOCK", "abc", 3);
        iffw_chunk(w, "SENS", "x", 1);
        iffw_chunk(w, "LIMB", &root, sizeof root); // 39 bytes and a pad
        iffw_chunk(w, "SENS", "", 0);
        iffw_chunk(w, "LOCK", "abcde", 5);
    });
    Skeleton *skeleton = read_skeleton("skel-skips", bytes);
    ASSERT_EQ(skeleton->LimbCount, 1);
    EXPECT_EQ(+skeleton->LimbList[0].Length, 5);
    skeleton_release(skeleton);
}

TEST(Skeleton, LimbCountIsTheSizeOver39)
{
    Skeleton *skeleton = read_skeleton("skel-none", skel_file({}));
    EXPECT_EQ(skeleton->LimbCount, 0);
    skeleton_release(skeleton);

    // 40 bytes: one limb, and the last byte is copied too.
    uint8_t forty[40] = {0};
    // Bytes 9 and 10 make the parent -1. Left at zero it would be 0, refused for limb 0 because a
    // parent must be lower than the limb's own number.
    memcpy(forty, "\0\0\0\0\0\0\0\0\0\xff\xff", 11);
    forty[39] = 0x77;
    skeleton = read_skeleton("skel-40", iff_form_bytes("SKEL", [&](IffWriter *w) { iffw_chunk(w, "LIMB", forty, 40); }));
    EXPECT_EQ(skeleton->LimbCount, 1);
    EXPECT_EQ(((uint8_t *)skeleton->LimbList)[39], 0x77);
    skeleton_release(skeleton);

    // 25 limbs: 975 bytes, then a pad byte that the form counts.
    std::vector<Limb> limbs(25, make_limb(-1, 1));
    skeleton = read_skeleton("skel-25", skel_file(limbs));
    EXPECT_EQ(skeleton->LimbCount, 25);
    skeleton_release(skeleton);
}

TEST(Skeleton, MalformedFiles)
{
    Limb root = make_limb(-1, 0);
    Bytes pad_not_counted = skel_file(std::vector<Limb>(25, root));
    // The limbs end on an odd byte, so a pad follows; with the form one byte short, that pad takes
    // the remaining size from 0 to -1.
    patch_form_size(pad_not_counted, "SKEL", -1);
    Bytes version3 = skel_file({root});
    // A chunk's data starts 8 bytes after its tag begins: 4 of tag, 4 of size.
    version3[find_tag(version3, "VERS") + 8] = 3;
    Bytes two_limbs = iff_form_bytes("SKEL", [&](IffWriter *w) {
        iffw_chunk(w, "LIMB", &root, sizeof root);
        iffw_chunk(w, "LIMB", &root, sizeof root);
    });
    Bytes unknown = iff_form_bytes("SKEL", [&](IffWriter *w) {
        iffw_chunk(w, "LIMB", &root, sizeof root);
        iffw_chunk(w, "ABCD", "", 0);
    });
    Bytes long_version = iff_form_bytes("SKEL", [&](IffWriter *w) { iffw_chunk(w, "VERS", "\2\0\0\0", 4); });
    Bytes negative = skel_file({root});
    // Read as a signed 32-bit size, 0x80000000 is negative.
    put_be32_at(negative, find_tag(negative, "LIMB") + 4, 0x80000000u);
    Bytes big = skel_file({root}); // a LIMB chunk larger than the rest of the file
    put_be32_at(big, find_tag(big, "LIMB") + 4, 4000);
    // A form's size counts its 4-byte type, so 3 can't hold even SKEL.
    Bytes short_form = {'F', 'O', 'R', 'M', 0, 0, 0, 3, 'S', 'K', 'E', 'L'};
    // An unknown tag is reported as such whatever size it declares.
    Bytes unknown_negative = iff_form_bytes("SKEL", [&](IffWriter *w) { iffw_put(w, "ABCD\xff\xff\xff\xff", 8); });
    Bytes empty_version = iff_form_bytes("SKEL", [&](IffWriter *w) { iffw_chunk(w, "VERS", "", 0); });

    // The last column is the expected chunk chain: a wrong type is refused while the form is still
    // called FORM, later checks after it became SKEL. Among the parent cases, limb 1 with parent 1
    // fails as 1 >= 1, limb 0 with parent 1 as 1 >= 0.
    const MalformedFile cases[] = {
        {"skel-unknown-negative", unknown_negative, "unknown chunk ABCD", "SKEL "},
        {"skel-empty-version", empty_version, "size != 2", "SKEL "},
        {"skel-type", skin_file({}), "name != SKEL", "FORM "},
        {"skel-version", version3, "version != 2", "SKEL "},
        {"skel-two-limbs", two_limbs, "GotLimbs == 1", "SKEL "},
        {"skel-unknown", unknown, "unknown chunk ABCD", "SKEL "},
        {"skel-pad", pad_not_counted, "skel->size < 0", "SKEL "},
        {"skel-no-limbs", iff_form_bytes("SKEL", [](IffWriter *) {}), "GotLimbs != 1", "SKEL "},
        {"skel-long-version", long_version, "size != 2", "SKEL "},
        {"skel-negative", negative, "size < 0", "SKEL "},
        {"skel-short", short_form, "skel->size < 4", "SKEL "},
        {"skel-parent-below", skel_file({root, make_limb(-2, 0)}), "Parent < -1", "SKEL "},
        {"skel-parent-self", skel_file({root, make_limb(1, 0)}), "Parent >= LimbNo", "SKEL "},
        {"skel-parent-later", skel_file({make_limb(1, 0), root}), "Parent >= LimbNo", "SKEL "},
    };
    expect_iff_reports("iff/skl.cpp", read_skeleton, cases);
    // The stream refuses a list larger than what it still holds, before it is allocated.
    EXPECT_FATAL(read_skeleton("skel-big", big), "\\[dear\\]: stream->offset \\+ size > stream->size, ");
}

// Chunks of size 0: an empty LIMB chunk is a skeleton without limbs, empty
// skipped chunks cost their header only.
TEST(Skeleton, EmptyChunks)
{
    Skeleton *skeleton = read_skeleton("skel-empty-chunks", iff_form_bytes("SKEL", [](IffWriter *w) {
                                           iffw_chunk(w, "LOCK", "", 0);
                                           iffw_chunk(w, "LIMB", "", 0);
                                           iffw_chunk(w, "SENS", "", 0);
                                       }));
    EXPECT_EQ(skeleton->LimbCount, 0);
    EXPECT_NE(skeleton->LimbList, nullptr);
    skeleton_release(skeleton);
}

// Motion file: the motion list in reverse file order behind its head node,
// PRLE unpacking, POSE records, and the checks on malformed data chunks.
#include <string.h>

#include "iff/mtn.h"
#include "lib/motn.h"
#include "tests/fixture.h"
#include "tests/report.h"

// Returns the head node, not a motion: the first motion is at head->next, and the caller frees the
// whole list with motn_free.
static Motn *read_motions(const std::string &name, const Bytes &bytes)
{
    return mtn_read(stream_init(fixture_file(name, bytes)));
}

static void put_header(IffWriter *w, const char *name, int limbs, int poses)
{
    MotnHeader header;
    // Zeroing first pads the name with NULs. strnlen stops at the size of the field, so a name
    // that fills it is copied without a NUL.
    memset(&header, 0, sizeof header);
    memcpy(header.Name, name, strnlen(name, sizeof header.Name));
    header.LimbCount = (int16_t)limbs;
    header.PoseCount = (int16_t)poses;
    iffw_chunk(w, "MOTN", &header, sizeof header);
}

// A PRLE chunk with zero delta records (none for a negative count) and the
// given packed bytes.
static void put_prle(IffWriter *w, int poses, const Bytes &packed)
{
    iffw_chunk_begin(w, "PRLE");
    // Each pose has an 18-byte delta record ahead of the packed angles. Without the test for poses
    // > 0, a count of -1 would become a huge size_t in the product.
    Bytes deltas(poses > 0 ? (size_t)18 * poses : 0, 0);
    iffw_put(w, deltas.data(), deltas.size());
    iffw_put(w, packed.data(), packed.size());
    iffw_chunk_end(w);
}

// The header goes first because the reader refuses a data chunk without one. To load, packed must
// unpack to exactly 3 * limbs * poses bytes.
static Bytes one_prle_motion(int limbs, int poses, const Bytes &packed)
{
    return iff_form_bytes("MOTN", [&](IffWriter *w) {
        put_header(w, "m", limbs, poses);
        put_prle(w, poses, packed);
    });
}

TEST(Motion, FileWithoutMotionsIsTheHeadNodeAlone)
{
    Motn *head = read_motions("motn-empty", iff_form_bytes("MOTN", [](IffWriter *) {}));
    EXPECT_EQ(head->next, nullptr);
    motn_free(head);
}

TEST(Motion, MotionsFollowTheHeadInReverseFileOrder)
{
    MotionRecord a = motion_record("A", 2, 3);
    for (size_t i = 0; i < a.angles.size(); i++) a.angles[i] = (uint8_t)(i < 9 ? 7 : i * 13);
    a.deltas.assign(18 * 3, 0);
    // Byte 20 is byte 2 of the second record, as 20 = 18 + 2, and is looked up there as
    // DeltaList[1].Bytes[2] below.
    a.deltas[20] = 0x42;
    MotionRecord b = motion_record("B", 1, 2);
    b.angles = {1, 2, 3, 4, 5, 6};
    b.pose_chunk = true;

    testing::internal::CaptureStderr();
    Motn *head = read_motions("motn-two", motn_file({a, b}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "B motion is POSE, telescopic motion will be discarded\n");

    Motn *first = head->next;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->motn.Name, "B");
    EXPECT_EQ(+first->motn.LimbCount, 1);
    EXPECT_EQ(+first->motn.PoseCount, 2);
    EXPECT_EQ(Bytes(first->AngleList, first->AngleList + 6), b.angles);
    Motn *second = first->next;
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->motn.Name, "A");
    EXPECT_EQ(+second->motn.LimbCount, 2);
    EXPECT_EQ(+second->motn.PoseCount, 3);
    EXPECT_EQ(Bytes(second->AngleList, second->AngleList + 18), a.angles);
    EXPECT_EQ(second->DeltaList[1].Bytes[2], 0x42);
    EXPECT_EQ(second->next, nullptr);
    motn_free(head);

    testing::internal::CaptureStderr();
    motn_free(read_motions("motn-prle", motn_file({a})));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The file goes pose by pose in records of 18 + 2 * 8 = 34 bytes, while AngleList is ordered by
// axis, then limb, then pose. Axis k of limb l in pose p lands at 4 * k + 2 * l + p: the Y angle
// of limb 1 in pose 0, 120, is at index 6.
TEST(Motion, PoseRecordsKeepTheFirstThreeBytesOfEveryLimb)
{
    // Two limbs, two poses; every limb entry ends in five discarded bytes.
    Bytes bytes = iff_form_bytes("MOTN", [](IffWriter *w) {
        put_header(w, "walk", 2, 2);
        iffw_chunk_begin(w, "POSE");
        for (int p = 0; p < 2; p++) {
            Bytes delta(18, (uint8_t)(0xD0 + p));
            iffw_put(w, delta.data(), 18);
            for (int l = 0; l < 2; l++) {
                uint8_t base = (uint8_t)(10 * (l + 1) + p);
                uint8_t entry[8] = {base, (uint8_t)(base + 100), (uint8_t)(base + 200), 9, 9, 9, 9, 9};
                iffw_put(w, entry, 8);
            }
        }
        iffw_chunk_end(w);
    });
    testing::internal::CaptureStderr();
    Motn *head = read_motions("motn-pose", bytes);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "walk motion is POSE, telescopic motion will be discarded\n");
    Motn *walk = head->next;
    // Plane X, Y, Z; in each, limb 0's poses, then limb 1's.
    Bytes expected = {10, 11, 20, 21, 110, 111, 120, 121, 210, 211, 220, 221};
    EXPECT_EQ(Bytes(walk->AngleList, walk->AngleList + 12), expected);
    EXPECT_EQ(walk->DeltaList[0].Bytes[17], 0xD0);
    EXPECT_EQ(walk->DeltaList[1].Bytes[0], 0xD1);
    motn_free(head);
}

TEST(Motion, PackedRunsOfEveryKind)
{
    // A control byte above 128 repeats the next byte that many times less 128: 129 gives one a,
    // 255 gives 127 b. A control byte up to 128 copies that many bytes, so 128 is the longest
    // copy.
    Bytes packed = {129, 'a', 255, 'b', 128};
    Bytes expected = {'a'};
    expected.insert(expected.end(), 127, 'b');
    for (int i = 0; i < 128; i++) {
        packed.push_back((uint8_t)i);
        expected.push_back((uint8_t)i);
    }
    packed.insert(packed.end(), {0, 130, 'c'}); // a run of nothing, then two c
    expected.insert(expected.end(), {'c', 'c'});
    // 1 + 127 + 128 + 2 = 258 angles. The reader refuses a list that is left short or overrun, so
    // the sum has to match the motion's limbs and poses.
    ASSERT_EQ(expected.size(), 3u * 2 * 43);

    Motn *head = read_motions("motn-runs", one_prle_motion(2, 43, packed));
    Motn *m = head->next;
    EXPECT_EQ(Bytes(m->AngleList, m->AngleList + expected.size()), expected);
    motn_free(head);
}

TEST(Motion, NameWithoutNulEndsInsideItsBytes)
{
    Bytes bytes = iff_form_bytes("MOTN", [](IffWriter *w) {
        MotnHeader header;
        memset(&header, 'n', sizeof header);
        // The memset filled the counts too; left so, they would ask for 0x6E6E limbs and poses.
        // With both 0 the empty PRLE chunk is enough.
        header.LimbCount = 0;
        header.PoseCount = 0;
        iffw_chunk(w, "MOTN", &header, sizeof header);
        put_prle(w, 0, {});
    });
    Motn *head = read_motions("motn-name", bytes);
    EXPECT_EQ(strlen(head->next->motn.Name), 76u);
    motn_free(head);
}

TEST(Motion, MalformedFiles)
{
    Bytes long_header = iff_form_bytes("MOTN", [](IffWriter *w) { iffw_chunk(w, "MOTN", Bytes(84).data(), 84); });
    Bytes unknown = iff_form_bytes("MOTN", [](IffWriter *w) { iffw_chunk(w, "ABCD", "", 0); });
    // The three packed bytes fill the list exactly, so the chunk is valid by itself and only the
    // altered form size is wrong.
    Bytes past_form = one_prle_motion(1, 1, {3, 1, 2, 3});
    patch_form_size(past_form, "MOTN", -2);
    Bytes no_header = iff_form_bytes("MOTN", [](IffWriter *w) { put_prle(w, 0, {}); });
    Bytes short_pose = iff_form_bytes("MOTN", [](IffWriter *w) {
        put_header(w, "p", 1, 2);
        iffw_chunk(w, "POSE", Bytes(2 * 26 - 1).data(), 2 * 26 - 1);
    });
    Bytes negative = one_prle_motion(1, 1, {3, 1, 2, 3});
    // The size field follows the four bytes of the tag. All ones, read as a signed size, give -1.
    put_be32_at(negative, find_tag(negative, "PRLE") + 4, 0xFFFFFFFFu);
    Bytes short_form = {'F', 'O', 'R', 'M', 0, 0, 0, 1, 'M', 'O', 'T', 'N'};

    // Written raw so that the size field can be negative. The report expected for it names the
    // unknown tag, so the tag is judged before the size.
    Bytes unknown_negative = iff_form_bytes("MOTN", [](IffWriter *w) { iffw_put(w, "ABCD\x80\0\0\0", 8); });
    Bytes empty_header = iff_form_bytes("MOTN", [](IffWriter *w) { iffw_chunk(w, "MOTN", "", 0); });

    // One limb in one pose takes 3 angles: {4, ...} and {132, 1} give one too many, {2, 1, 2} one
    // too few. {5, 1, 2} overruns both chunk and list, and the chunk is reported. 100 limbs in 100
    // poses need 30000 angles from 2 bytes, over the limit of 64 * 2 = 128; valid packing stays
    // under that ratio, as its best is 127 angles from 2 bytes.
    const MalformedFile cases[] = {
        {"motn-type", skin_file({}), "name != MOTN", "FORM "},
        {"motn-unknown-negative", unknown_negative, "unknown chunk ABCD", "MOTN "},
        {"motn-empty-header", empty_header, "size != 83", "MOTN "},
        {"motn-84", long_header, "size != 83", "MOTN "},
        {"motn-unknown", unknown, "unknown chunk ABCD", "MOTN "},
        {"motn-past-form", past_form, "motn->size < 0", "MOTN "},
        {"motn-no-header", no_header, "!GotHeader", "MOTN "},
        {"motn-limbs", one_prle_motion(-1, 1, {}), "Motion->motn.LimbCount < 0", "MOTN "},
        {"motn-poses", one_prle_motion(1, -1, {}), "Motion->motn.PoseCount < 0", "MOTN "},
        // The chunk ends inside its delta records, the stream does not.
        {"motn-deltas", iff_form_bytes("MOTN",
                                       [](IffWriter *w) {
                                           put_header(w, "d", 1, 2);
                                           iffw_chunk(w, "PRLE", Bytes(20).data(), 20);
                                           // Two poses need 36 bytes of delta records and the PRLE
                                           // chunk has 20. These further bytes let that read
                                           // finish within the stream, leaving a packed size of 20
                                           // - 36 = -16 to be reported.
                                           iffw_chunk(w, "XXXX", Bytes(40).data(), 40);
                                       }),
         "PackedSize < 0", "MOTN "},
        {"motn-copy-past-chunk", one_prle_motion(1, 1, {5, 1, 2}), "Packed + count > PackedSize", "MOTN "},
        {"motn-repeat-past-chunk", one_prle_motion(1, 1, {3, 1, 2, 3, 130}), "Packed + 1 > PackedSize", "MOTN "},
        {"motn-copy-past-list", one_prle_motion(1, 1, {4, 1, 2, 3, 4}), "Unpacked + count > AngleSize", "MOTN "},
        {"motn-repeat-past-list", one_prle_motion(1, 1, {132, 1}), "Unpacked + count > AngleSize", "MOTN "},
        {"motn-short-list", one_prle_motion(1, 1, {2, 1, 2}), "Unpacked < AngleSize", "MOTN "},
        {"motn-huge-list", one_prle_motion(100, 100, {255, 1}), "AngleSize > 64 * PackedSize", "MOTN "},
        {"motn-short-pose", short_pose, "size < P * PoseSize", "MOTN "},
        {"motn-negative", negative, "size < 0", "MOTN "},
        {"motn-short", short_form, "motn->size < 4", "MOTN "},
    };
    expect_iff_reports("iff/mtn.cpp", read_motions, cases);
}

// Where the stream ends inside a data chunk the report is that of the read
// that runs past it: for PRLE the delta records, read first (the stream ends
// at 148, inside them); for POSE after its notice, which comes before every
// check of the chunk.
TEST(Motion, StreamEndingInsideADataChunk)
{
    // The same short chunk as in MalformedFiles, now with nothing behind it: reading the 36 delta
    // bytes fails in the stream before the packed size is checked.
    Bytes deltas = iff_form_bytes("MOTN", [](IffWriter *w) {
        put_header(w, "d", 1, 2);
        iffw_chunk(w, "PRLE", Bytes(20).data(), 20);
    });
    EXPECT_FATAL(read_motions("motn-deltas-end", deltas),
                 "^lib/strm\\.cpp\\([0-9]+\\)\\[dear\\]: [^\n]*attempt to read past the end of stream 148 ");
    Bytes pose = iff_form_bytes("MOTN", [](IffWriter *w) {
        put_header(w, "walk", 1, 2);
        iffw_chunk(w, "POSE", Bytes(10).data(), 10);
    });
    // The size is raised to the 52 bytes that two poses need, though just 10 follow. Left at 10,
    // the chunk would fail the size check and that read would not be reached.
    put_be32_at(pose, find_tag(pose, "POSE") + 4, 2 * 26);
    EXPECT_FATAL(read_motions("motn-pose-end", pose), "^walk motion is POSE, telescopic motion will be discarded\n"
                                                      "lib/strm\\.cpp\\([0-9]+\\)\\[dear\\]: ");
}

// Data chunks of size 0 for motions of no poses: both load, POSE with its notice.
TEST(Motion, EmptyDataChunks)
{
    // With no poses, angles and delta records both come to 0 bytes whatever the limb count, so no
    // size check fires. Each data chunk belongs to the header before it.
    Bytes bytes = iff_form_bytes("MOTN", [](IffWriter *w) {
        put_header(w, "still", 3, 0);
        iffw_chunk(w, "PRLE", "", 0);
        put_header(w, "posed", 2, 0);
        iffw_chunk(w, "POSE", "", 0);
    });
    testing::internal::CaptureStderr();
    Motn *head = read_motions("motn-empty-chunks", bytes);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "posed motion is POSE, telescopic motion will be discarded\n");
    ASSERT_NE(head->next, nullptr);
    ASSERT_NE(head->next->next, nullptr);
    EXPECT_STREQ(head->next->motn.Name, "posed");
    EXPECT_STREQ(head->next->next->motn.Name, "still");
    EXPECT_EQ(head->next->next->next, nullptr);
    motn_free(head);
}

// The glTF library: the face record's grammar both ways, the binary form
// written and split (a .glb whose lengths lie refused), base64, and the
// axis turn's quaternion and matrices agreeing with its table.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "tools/gltf/base64.h"
#include "tools/gltf/conventions.h"
#include "tools/gltf/face_record.h"
#include "tools/gltf/glb.h"

namespace {

std::string faces_text(const std::vector<GltfFace> &faces)
{
    std::string text;
    for (const GltfFace &f : faces) text += (f.quad ? "q" : "t") + std::to_string(f.number) + ",";
    return text;
}

} // namespace

// Each row: faces in the order of their triangles and their record; the
// encoder gives the record, the parser the faces back.
TEST(GltfFaceRecord, EncodesRunsAndParsesThemBack)
{
    struct Row {
        std::vector<GltfFace> faces;
        const char *record;
    } rows[] = {
        {{}, ""},
        {{{false, 0}}, "t0"},
        {{{false, 0}, {false, 1}, {false, 2}}, "t0-2"},
        {{{true, 5}, {true, 6}, {true, 8}}, "q5-6 q8"},
        // A run ends where the kind changes, even with the next number.
        {{{false, 3}, {true, 4}, {false, 5}}, "t3 q4 t5"},
        // Runs go up only: numbers out of order start a run each.
        {{{true, 2}, {true, 1}, {true, 0}}, "q2 q1 q0"},
        {{{false, 11}, {false, 12}, {true, 0}, {true, 1}, {true, 69}, {false, 24}}, "t11-12 q0-1 q69 t24"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.record);
        EXPECT_EQ(gltf_faces_encode(row.faces), row.record);
        size_t triangles = 0;
        for (const GltfFace &f : row.faces) triangles += f.quad ? 2 : 1;
        std::vector<GltfFace> parsed;
        std::string why;
        ASSERT_TRUE(gltf_faces_parse(row.record, triangles, 1000, &parsed, &why)) << why;
        EXPECT_EQ(faces_text(parsed), faces_text(row.faces));
    }
}

// Each row: a record for 4 triangles that does not follow the grammar or
// does not name those triangles, with face numbers below 100.
TEST(GltfFaceRecord, RefusesMalformedRecordsSayingWhy)
{
    struct Row {
        const char *record, *why;
    } rows[] = {
        {"x0-3", "a run does not start with t or q"},
        {"T0-3", "a run does not start with t or q"},
        {" t0-3", "a run does not start with t or q"},
        {"t0-3 ", "a run does not start with t or q"},
        {"t0-1  t2-3", "a run does not start with t or q"},
        {"t0-1,t2-3", "its runs are not separated by single spaces"},
        {"t0-1t2-3", "its runs are not separated by single spaces"},
        {"t-3", "a run has no face number, or one too large"},
        {"t", "a run has no face number, or one too large"},
        {"t+1", "a run has no face number, or one too large"},
        {"t100", "a run has no face number, or one too large"},
        {"t99999999999999999999", "a run has no face number, or one too large"},
        {"t0-", "a run ends without a face number, or with one too large"},
        {"t0-100", "a run ends without a face number, or with one too large"},
        {"t3-0", "a run counts down"},
        {"t0-2", "it names faces for 3 of the primitive's 4 triangles"},
        {"", "it names faces for 0 of the primitive's 4 triangles"},
        {"t0-4", "it names more faces than the primitive's 4 triangles"},
        {"q0-1 t0", "it names more faces than the primitive's 4 triangles"},
        {"t0 q0 q1", "it names more faces than the primitive's 4 triangles"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.record);
        std::vector<GltfFace> faces;
        std::string why;
        EXPECT_FALSE(gltf_faces_parse(row.record, 4, 100, &faces, &why));
        EXPECT_EQ(why, row.why);
    }
    // The largest number below the limit is a face.
    std::vector<GltfFace> faces;
    std::string why;
    EXPECT_TRUE(gltf_faces_parse("q99 t98-99", 4, 100, &faces, &why)) << why;
}

namespace {

void put_u32(std::vector<uint8_t> *glb, size_t at, uint32_t value)
{
    memcpy(glb->data() + at, &value, 4);
}

} // namespace

TEST(GltfGlb, WritesPaddedChunksAndSplitsThemBack)
{
    std::vector<uint8_t> glb;
    glb_write("{\"a\":1}", {1, 2, 3, 4, 5}, &glb);
    // Header 12, JSON chunk 8 + 8 (7 bytes and a space), BIN chunk 8 + 8.
    ASSERT_EQ(glb.size(), 44u);
    EXPECT_EQ(std::string(glb.begin(), glb.begin() + 4), "glTF");
    uint32_t length;
    memcpy(&length, glb.data() + 8, 4);
    EXPECT_EQ(length, 44u);
    EXPECT_TRUE(glb_magic(glb.data(), glb.size()));
    GlbChunks chunks;
    std::string why;
    ASSERT_TRUE(glb_split(glb.data(), glb.size(), &chunks, &why)) << why;
    EXPECT_EQ(std::string(chunks.json, chunks.json_size), "{\"a\":1} ");
    ASSERT_EQ(chunks.bin_size, 8u);
    EXPECT_EQ(std::vector<uint8_t>(chunks.bin, chunks.bin + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));

    // No BIN chunk without bytes; a chunk of another type after the JSON is
    // passed over.
    glb_write("{}", {}, &glb);
    ASSERT_EQ(glb.size(), 24u);
    ASSERT_TRUE(glb_split(glb.data(), glb.size(), &chunks, &why)) << why;
    EXPECT_EQ(chunks.bin, nullptr);
    glb_write("{}", {9, 9, 9, 9}, &glb);
    put_u32(&glb, 28, 0x12345678);
    ASSERT_TRUE(glb_split(glb.data(), glb.size(), &chunks, &why)) << why;
    EXPECT_EQ(chunks.bin, nullptr);
}

// Each row changes one length of a whole .glb of 36 bytes (a JSON chunk of
// 4, a BIN chunk of 4) or cuts it short; the split refuses it.
TEST(GltfGlb, RefusesAGlbWhoseLengthsLie)
{
    std::vector<uint8_t> whole;
    glb_write("{}", {1, 2, 3, 4}, &whole);
    ASSERT_EQ(whole.size(), 36u);
    struct Row {
        const char *name;
        size_t at; // the field changed, or the size cut to when value is 0
        uint32_t value;
        const char *why;
    } rows[] = {
        {"header only", 12, 0, "the .glb is shorter than its header"},
        {"file cut", 35, 0, "the .glb is 35 bytes, not the 36 its header says"},
        {"length past the file", 8, 37, "the .glb is 36 bytes, not the 37 its header says"},
        {"length short of the JSON", 8, 19, "the .glb has no whole JSON chunk"},
        {"JSON past the file", 12, 17, "the .glb has no whole JSON chunk"},
        {"JSON of 4 GiB", 12, 0xfffffff0u, "the .glb has no whole JSON chunk"},
        {"not JSON first", 16, 0x004E4942, "the .glb has no whole JSON chunk"},
        {"BIN past the file", 24, 5, "the .glb's chunk after the JSON claims 5 bytes, past the end of the file"},
        {"BIN of 4 GiB", 24, 0xffffffffu, "the .glb's chunk after the JSON claims 4294967295 bytes, past the end of the file"},
        {"BIN past the length", 8, 35, "the .glb's chunk after the JSON claims 4 bytes, past the end of the file"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> glb = whole;
        if (row.value == 0)
            glb.resize(row.at);
        else
            put_u32(&glb, row.at, row.value);
        GlbChunks chunks;
        std::string why;
        EXPECT_FALSE(glb_split(glb.data(), glb.size(), &chunks, &why));
        EXPECT_EQ(why, row.why);
    }
}

TEST(GltfBase64, EncodesAsRfc4648AndMakesDataUris)
{
    // RFC 4648's test vectors, and bytes that use the last two symbols.
    const char *rows[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                             {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                             {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"}};
    for (auto &row : rows)
        EXPECT_EQ(base64_encode((const uint8_t *)row[0], strlen(row[0])), row[1]) << row[0];
    const uint8_t zero = 0;
    EXPECT_EQ(data_uri("application/octet-stream", &zero, 1), "data:application/octet-stream;base64,AA==");
}

// The quaternion and both matrices turn each model axis to the glTF axis
// the table names, and the matrices' entries are exact.
TEST(GltfConventions, TheAxisTurnsQuaternionAndMatricesFollowItsTable)
{
    DQuat q = gltf_axis_turn_quat();
    EXPECT_EQ(q.x, -M_SQRT1_2);
    EXPECT_EQ(q.y, 0.0);
    EXPECT_EQ(q.z, 0.0);
    EXPECT_EQ(q.w, M_SQRT1_2);
    const double scale = 0.001;
    DMat4 turn = gltf_axis_turn_matrix(scale), unturn = gltf_axis_unturn_matrix(scale);
    const DVec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; a++) {
        SCOPED_TRACE(a);
        DVec3 by_quat = dquat_rotate(q, axes[a]), by_matrix = dmat4_point(turn, axes[a]);
        DVec3 want = {(double)GLTF_AXIS_TURN[0][a], (double)GLTF_AXIS_TURN[1][a], (double)GLTF_AXIS_TURN[2][a]};
        EXPECT_NEAR(by_quat.x, want.x, 1e-15);
        EXPECT_NEAR(by_quat.y, want.y, 1e-15);
        EXPECT_NEAR(by_quat.z, want.z, 1e-15);
        EXPECT_EQ(by_matrix.x, want.x * scale);
        EXPECT_EQ(by_matrix.y, want.y * scale);
        EXPECT_EQ(by_matrix.z, want.z * scale);
        DVec3 back = dmat4_point(unturn, by_matrix);
        EXPECT_EQ(back.x, axes[a].x);
        EXPECT_EQ(back.y, axes[a].y);
        EXPECT_EQ(back.z, axes[a].z);
    }
    // Model z is up, glTF y is up.
    EXPECT_EQ(GLTF_AXIS_TURN[1][2], 1);
}

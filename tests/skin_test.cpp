// Skin binding: the vertex-to-limb list, sorted by limb and closed by (-1, -1).
#include <algorithm>

#include "lib/skin.h"
#include "tests/fixture.h"

struct Bound {
    SkinTransform *sntr;
    RealTransform retr;
    Real real;
};

// A skin from its file and a shape of vertex_count vertices.
static Bound bind(const std::string &name, const std::vector<int16_t> &skin, int vertex_count)
{
    Bound b = {};
    b.sntr = skin_init(fixture_file(name + ".skin", skin_file(skin)));
    EXPECT_EQ(b.sntr->VertLimbList, nullptr);
    b.real.VertexCount = vertex_count;
    return b;
}

// The shape is linked here, once the record has its final place.
static void process(Bound &b)
{
    b.retr.real = &b.real;
    skin_process(b.sntr, &b.retr);
}

TEST(Skin, SortedByLimbAndClosed)
{
    Bound b = bind("sorted", {2, 0, 1, 0, -1}, 5);
    testing::internal::CaptureStderr();
    process(b);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const VertLimb *list = b.sntr->VertLimbList;
    // Limb -1 sorts first; vertices 1 and 3 share limb 0 in either order.
    const int limbs[] = {-1, 0, 0, 1, 2, -1};
    for (int k = 0; k < 6; k++) EXPECT_EQ(list[k].limb, limbs[k]) << "entry " << k;
    EXPECT_EQ(list[0].vertex, 4);
    EXPECT_EQ(list[1].vertex + list[2].vertex, 4);
    EXPECT_NE(list[1].vertex, list[2].vertex);
    EXPECT_EQ(list[3].vertex, 2);
    EXPECT_EQ(list[4].vertex, 0);
    EXPECT_EQ(list[5].vertex, -1);
    skin_free(b.sntr);
}

// Runs longer and shorter than the eight-entry blocks, limbs of both signs:
// the same list as a stable sort by limb.
TEST(Skin, LongSkinSortedStably)
{
    std::vector<int16_t> skin;
    for (int16_t limb : {3, 3, -2, 7, 0}) skin.insert(skin.end(), 9, limb);
    for (int i = 0; i < 23; i++) skin.push_back((int16_t)(i * 5 % 7 - 3));
    skin.insert(skin.end(), 17, 32767);
    skin.push_back(-32768);
    Bound b = ::bind("long", skin, (int)skin.size()); // not std::bind, which the vector brings in
    process(b);
    std::vector<VertLimb> expected;
    for (int v = 0; v < (int)skin.size(); v++) expected.push_back({skin[v], v});
    std::stable_sort(expected.begin(), expected.end(),
                     [](const VertLimb &a, const VertLimb &c) { return a.limb < c.limb; });
    for (size_t k = 0; k < expected.size(); k++) {
        EXPECT_EQ(b.sntr->VertLimbList[k].limb, expected[k].limb) << "entry " << k;
        EXPECT_EQ(b.sntr->VertLimbList[k].vertex, expected[k].vertex) << "entry " << k;
    }
    EXPECT_EQ(b.sntr->VertLimbList[skin.size()].limb, -1);
    skin_free(b.sntr);
}

TEST(Skin, LongerSkinWarns)
{
    Bound b = bind("longer", {4, 3, 2, 1, 0}, 3);
    testing::internal::CaptureStderr();
    process(b);
    const std::string warning = testing::internal::GetCapturedStderr();
    const testing::internal::RE expected(
        "lib/skin.cpp\\([0-9]+\\)\\[skin_process\\]: warning vertex count not equal to skin count 3, 5\n");
    EXPECT_TRUE(testing::internal::RE::FullMatch(warning, expected)) << warning;
    const VertLimb *list = b.sntr->VertLimbList;
    EXPECT_EQ(list[0].limb, 2);
    EXPECT_EQ(list[0].vertex, 2);
    EXPECT_EQ(list[2].limb, 4);
    EXPECT_EQ(list[3].limb, -1);
}

TEST(Skin, ShorterSkinIsFatal)
{
    Bound b = bind("shorter", {0, 0, 0}, 5);
    EXPECT_FATAL(process(b), "^lib/skin.cpp\\([0-9]+\\)\\[skin_process\\]: retr->real->VertexCount > "
                             "sntr->skin->SkinCount, 5 3\nsystem message: ");
}

TEST(Skin, NoVertices)
{
    Bound b = bind("none", {}, 0);
    process(b);
    EXPECT_EQ(b.sntr->VertLimbList[0].limb, -1);
    EXPECT_EQ(b.sntr->VertLimbList[0].vertex, -1);
}

TEST(Skin, CompareByLimbOnly)
{
    const VertLimb a = {1, 9}, b = {1, 0}, c = {-2, 5};
    EXPECT_EQ(vert_limb_compare(&a, &b), 0);
    EXPECT_GT(vert_limb_compare(&a, &c), 0);
    EXPECT_LT(vert_limb_compare(&c, &b), 0);
}

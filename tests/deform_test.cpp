// The skeleton processing and the deformation against the reference written
// from the formulas alone (testkit/deform_reference.h): the rest pose, then
// every step of every pose of every motion, on the demo and stress
// characters, on a binding whose vertex numbers jump about within each limb,
// and on tiny skeletons that each show one case of the walk.
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "lib/character.h"
#include "lib/motn.h"
#include "lib/real.h"
#include "lib/skel.h"
#include "lib/skin.h"
#include "testkit/deform_reference.h"
#include "tests/character_files.h"
#include "tests/fixture.h"
#include "write/demo_figure.h"

typedef Character Posable;

static Posable &load(const std::string &bed_path)
{
    Posable &c = *character_load(bed_path.c_str());
    c.pose->SlerpStepCount = 3;
    return c;
}

// Largest difference of one coordinate, relative to the size of the figure
// (its largest coordinate, 1 at least), between a and b.
static float relative_difference(const Vec3 *a, const Vec3 *b, size_t n)
{
    float size = 1, difference = 0;
    for (size_t i = 0; i < n; i++) {
        size = std::max({size, fabsf(b[i].x), fabsf(b[i].y), fabsf(b[i].z)});
        const float d = std::max({fabsf(a[i].x - b[i].x), fabsf(a[i].y - b[i].y), fabsf(a[i].z - b[i].z)});
        // A coordinate that is not a number is as far off as can be.
        difference = std::max(difference, d == d ? d : INFINITY);
    }
    return difference / size;
}

// Largest difference between the character's transform and the reference:
// the rest pose (skel_process run again on the loaded records, an instance
// posed with every angle zero), the stored pose, then every step of every pose of every motion; working vertices and
// limb start and end points.
static float worst_relative_difference(Posable &c)
{
    const int32_t n = c.retr->real->VertexCount, limbs = c.sktr->skel->LimbCount;
    DeformReference r;
    float worst = 0;
    auto compare_pose = [&](const Pose *p) {
        worst = std::max(worst, relative_difference(p->VertexList, r.vertices.data(), n));
        worst = std::max(worst, relative_difference(p->LimbListS, r.start.data(), limbs));
        worst = std::max(worst, relative_difference(p->LimbListE, r.end.data(), limbs));
    };
    auto compare = [&]() { compare_pose(c.pose); };
    auto scramble = [&]() {
        for (int32_t v = 0; v < n; v++) c.pose->VertexList[v] = {NAN, NAN, NAN};
        for (int32_t i = 0; i < limbs; i++) c.pose->LimbListS[i] = c.pose->LimbListE[i] = {NAN, NAN, NAN};
    };
    scramble();
    skel_process(c.sktr, c.retr, c.sntr);
    deform_reference_process(&r, c.retr->real, c.sntr->skin, c.sktr->skel);
    Pose *rest = pose_clone(c.pose);
    for (int32_t i = 0; i < limbs; i++) rest->PoseAngleList[i] = LimbAngle{};
    skel_deform_from_angles(c.sktr, rest);
    compare_pose(rest);
    pose_free(rest);
    scramble();
    skel_deform_from_angles(c.sktr, c.pose);
    deform_reference_pose(&r, nullptr);
    compare();
    for (Motn *motion = c.motions ? c.motions->next : nullptr; motion; motion = motion->next) {
        for (int pose = 0; pose < motion->motn.PoseCount; pose++) {
            // As the viewer steps: interpolate, then deform.
            motn_start_pose(motion, c.pose, pose);
            int reached;
            do {
                reached = motn_next(c.pose);
                scramble();
                skel_deform(c.sktr, c.pose);
                deform_reference_pose(&r, c.pose->ItrpQuaternionList);
                compare();
            } while (!reached);
        }
    }
    return worst;
}

// A few float roundings (one is 6e-8) on coordinates of the figure's size;
// the two forms measure about 1.3e-7 apart on the demo.
static const float TOLERANCE = 1e-6f;

TEST(Deform, MatchesTheReferenceOnTheDemoAndStressCharacters)
{
    for (int triangles : {0, 100000}) {
        SCOPED_TRACE(triangles);
        static DemoCharacter dc;
        dc = DemoCharacter();
        demo_build(&dc, triangles);
        const std::string dir = fixture_dir() + "deform" + std::to_string(triangles) + "/";
        ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
        ASSERT_TRUE(demo_write(dir, dc));
        Posable &c = load(dir + "kep.bed");
        EXPECT_LT(worst_relative_difference(c), TOLERANCE);
    }
}

// Vertices of one limb scattered over the shape, limbs of 1 to 9 vertices,
// a vertex on its limb's axis, and a pose that turns every limb.
TEST(Deform, MatchesTheReferenceOnAScatteredBinding)
{
    std::vector<Limb> limbs = {make_limb(-1, 0)};
    for (int i = 1; i < 12; i++) {
        limbs.push_back(make_limb(i / 3, 10 + i, i % 2, 0, -(i % 3)));
        limb_skel_angle(&limbs[i], (uint8_t)(i * 37), (uint8_t)(i * 11), (uint8_t)(i * 53));
    }
    std::vector<Vertex> vertices;
    std::vector<int16_t> skin;
    uint32_t seed = 7;
    for (int limb = 0, v = 0; limb < 12; limb++)
        for (int j = 0; j < 1 + limb % 9; j++, v++) {
            seed = seed * 1103515245u + 12345u;
            vertices.push_back({(int32_t)(seed >> 20) % 50 - 25, (int32_t)(seed >> 12) % 60, (int32_t)(seed >> 4) % 40});
            skin.push_back((int16_t)limb);
        }
    vertices[0] = {0, 7, 0}; // on the root's axis
    // Shuffle the vertices (with their limbs), so no limb's are consecutive.
    for (size_t i = vertices.size() - 1; i > 0; i--) {
        seed = seed * 1103515245u + 12345u;
        const size_t j = (seed >> 8) % (i + 1);
        std::swap(vertices[i], vertices[j]);
        std::swap(skin[i], skin[j]);
    }
    MotionRecord motion = motion_record("turn", 12, 2);
    for (int plane = 0; plane < 3; plane++)
        for (int l = 0; l < 12; l++) motion_angle(motion, plane, l, 1) = (uint8_t)(l * 29 + plane * 71);

    ShapeRecords shape;
    shape.vertices = vertices;
    Posable &c = load(character_record_bed("scattered", shape, skin, limbs, {motion}));
    EXPECT_LT(worst_relative_difference(c), TOLERANCE);
}

// Tiny skeletons, one case of the walk each, posed by a motion that turns
// every limb; limb numbers, lengths, offsets and vertices as given.
TEST(Deform, MatchesTheReferenceOnTinySkeletons)
{
    struct Case {
        const char *name;
        std::vector<Limb> limbs;
        std::vector<Vertex> vertices;
        std::vector<int16_t> skin;
    };
    auto angled = [](Limb limb, uint8_t x, uint8_t y, uint8_t z) {
        limb_skel_angle(&limb, x, y, z);
        return limb;
    };
    const int32_t big = 2147483000;
    const Case cases[] = {
        {"on-axis", {make_limb(-1, 0), angled(make_limb(0, 10), 10, 0, 30)}, {{0, 5, 0}, {0, 0, 0}, {3, 4, 1}}, {0, 1, 1}},
        {"zero-length-with-offset",
         {make_limb(-1, 0), angled(make_limb(0, 0, 3, 0, -2), 0, 0, 64), angled(make_limb(1, 6, 1, 2, 0), 40, 0, 0)},
         {{3, 0, -2}, {5, 1, -2}, {1, 8, 2}},
         {1, 1, 2}},
        {"near-2^31", {make_limb(-1, 0), angled(make_limb(0, big, 0, 0, 0), 0, 0, 32)},
         {{big, -big, 7}, {-big, big, -big}, {1, big, 1}}, {0, 1, 1}},
        {"two-roots", {make_limb(-1, 0), angled(make_limb(0, 8), 0, 20, 0), make_limb(-1, 0), angled(make_limb(2, 5), 50, 0, 0)},
         {{1, 2, 3}, {2, 9, 0}, {-4, 1, 2}, {0, 3, -6}},
         {3, 0, 2, 1}},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        const int limbs = (int)t.limbs.size();
        MotionRecord motion = motion_record("turn", limbs, 2);
        for (int plane = 0; plane < 3; plane++)
            for (int l = 0; l < limbs; l++) motion_angle(motion, plane, l, 1) = (uint8_t)(l * 29 + plane * 71 + 5);
        ShapeRecords shape;
        shape.vertices = t.vertices;
        EXPECT_LT(worst_relative_difference(load(character_record_bed(t.name, shape, t.skin, t.limbs, {motion}))),
                  TOLERANCE);
    }
}

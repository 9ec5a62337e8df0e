// The deformation against the plain per-vertex form (a rotation matrix per
// vertex), on the demo and stress characters and on a binding whose vertex
// numbers jump about within each limb.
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
#include "tests/fixture.h"
#include "testkit/demo_figure.h"

typedef Character Posable;

static Posable &load(const std::string &bed_path)
{
    return *character_load(bed_path.c_str(), 3);
}

// Largest coordinate difference between the deformation and the plain form
// over every step of every pose of every motion, relative to the size of
// the posed figure (its largest coordinate).
static float worst_relative_difference(Posable &c)
{
    const int32_t n = c.retr->real->VertexCount;
    std::vector<Vec3> plain(n);
    float worst = 0;
    auto compare = [&]() {
        deform_reference(c.sktr, plain.data());
        float size = 1, difference = 0;
        for (int32_t v = 0; v < n; v++) {
            const Vec3 &a = c.retr->VertexList[v], &b = plain[v];
            size = std::max({size, fabsf(b.x), fabsf(b.y), fabsf(b.z)});
            difference = std::max({difference, fabsf(a.x - b.x), fabsf(a.y - b.y), fabsf(a.z - b.z)});
        }
        worst = std::max(worst, difference / size);
    };
    skel_deform_from_angles(c.sktr, c.retr, c.sntr);
    compare();
    for (Motn *motion = c.motions->next; motion; motion = motion->next) {
        for (int pose = 0; pose < motion->motn.PoseCount; pose++) {
            motn_start_pose(motion, c.sktr, pose);
            do {
                for (int32_t v = 0; v < n; v++) c.retr->VertexList[v] = {NAN, NAN, NAN};
                skel_deform(c.sktr, c.retr, c.sntr);
                compare();
            } while (!motn_next(c.sktr));
        }
    }
    return worst;
}

// A few float roundings (one is 6e-8) on coordinates of the figure's size;
// the two forms measure about 1.3e-7 apart.
static const float TOLERANCE = 1e-6f;

TEST(Deform, MatchesPerVertexMatricesOnTheDemoAndStressCharacters)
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
TEST(Deform, MatchesPerVertexMatricesOnAScatteredBinding)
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
    const std::string dir = fixture_dir();
    fixture_file("scattered.real", real_file(shape));
    fixture_file("scattered.skin", skin_file(skin));
    fixture_file("scattered.skel", skel_file(limbs));
    fixture_file("scattered.motn", motn_file({motion}));
    fixture_text("scattered.bed", bed_text("scattered.real", "scattered.skin", "scattered.skel", "scattered.motn"));
    Posable &c = load(dir + "scattered.bed");
    EXPECT_LT(worst_relative_difference(c), TOLERANCE);
}

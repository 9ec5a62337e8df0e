// The double-precision skeleton: hand-computed frames of a small chain, and
// the same placement as the viewer's float skeleton at every pose of the
// demo figure's motions.
#include <math.h>

#include <vector>

#include "lib/character.h"
#include "rig/dskel.h"
#include "write/demo_figure.h"
#include "tests/fixture.h"

static void expect_near(DVec3 got, DVec3 want, double tolerance)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(DoubleSkeleton, AngleBytesTurnAboutYThenXThenZ)
{
    struct Case {
        uint8_t x, y, z;
        DVec3 v, want;
    } cases[] = {
        {64, 0, 0, {0, 1, 0}, {0, 0, 1}},    // a quarter turn about X
        {0, 64, 0, {0, 0, 1}, {1, 0, 0}},    // about Y
        {0, 0, 64, {1, 0, 0}, {0, 1, 0}},    // about Z
        {64, 64, 0, {0, 0, 1}, {1, 0, 0}},   // Y first: z to x, which X keeps
        {0, 64, 64, {0, 0, 1}, {0, 1, 0}},   // then Z: x to y
        {128, 0, 0, {0, 1, 0}, {0, -1, 0}},  // half a turn
        {1, 0, 0, {0, 1, 0}, {0, cos(DSKEL_DEGREES_PER_BYTE * M_PI / 180), sin(DSKEL_DEGREES_PER_BYTE * M_PI / 180)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (int)c.x << " " << (int)c.y << " " << (int)c.z);
        expect_near(dquat_rotate(dskel_angle_rotation(c.x, c.y, c.z), c.v), c.want, 1e-12);
    }
}

TEST(DoubleSkeleton, NearestAngleByteWraps)
{
    struct Case {
        double degrees;
        int byte;
    } cases[] = {{0, 0}, {1.40625, 1}, {0.70, 0}, {0.71, 1}, {90, 64}, {359, 255}, {360, 0}, {-1.40625, 255}, {-360, 0},
                 {720 + 2.8125, 2}};
    for (const Case &c : cases) EXPECT_EQ(dskel_angle_byte(c.degrees), c.byte) << c.degrees;
}

// A root whose rest angle the viewer ignores; limb 1 straight up from it, 10
// long; limb 2 turned a quarter about Z, 4 long, its joint 1 off limb 1's
// end; limb 3 on the root, 1 to the side: the root ends where it starts.
TEST(DoubleSkeleton, RestFramesOfAChain)
{
    std::vector<Limb> limbs = {make_limb(-1, 7), make_limb(0, 10), make_limb(1, 4, 1, 0, 0), make_limb(0, 2, 0, 0, 1)};
    limb_skel_angle(&limbs[0], 64, 0, 0);
    limb_skel_angle(&limbs[2], 0, 0, 64);
    std::vector<DSkelFrame> f(limbs.size());
    dskel_rest_frames(limbs.data(), (int32_t)limbs.size(), f.data());
    expect_near(f[0].start, {0, 0, 0}, 1e-12);
    expect_near(f[0].end, {0, 0, 0}, 1e-12);
    EXPECT_NEAR(f[0].rotation.w, 1, 1e-12);
    expect_near(f[1].end, {0, 10, 0}, 1e-12);
    expect_near(f[2].start, {1, 10, 0}, 1e-12);
    expect_near(f[2].end, {-3, 10, 0}, 1e-12);
    expect_near(f[3].start, {0, 0, 1}, 1e-12);
    expect_near(f[3].end, {0, 2, 1}, 1e-12);
    // The joints' places in their parents' frames.
    expect_near(dskel_joint_offset(limbs.data(), 0), {0, 0, 0}, 0);
    expect_near(dskel_joint_offset(limbs.data(), 2), {1, 10, 0}, 0);
    expect_near(dskel_joint_offset(limbs.data(), 3), {0, 0, 1}, 0);
}

// Every pose of every demo motion, placed in doubles, where the viewer's
// float skeleton puts each limb's start and end and how it turns them.
TEST(DoubleSkeleton, PlacesLimbsAsViewerAtEveryDemoPose)
{
    DemoCharacter dc;
    demo_build(&dc, 0);
    std::string dir = fixture_dir() + "dskel_demo";
    ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
    ASSERT_TRUE(demo_write(dir, dc));
    Character *c = character_load((dir + "/kep.bed").c_str());
    const Skeleton *skel = c->sktr->skel;
    std::vector<DQuat> turn(skel->LimbCount);
    std::vector<DSkelFrame> f(skel->LimbCount);
    int poses = 0;
    for (Motn *m = c->motions->next; m; m = m->next)
        for (int p = 0; p < m->motn.PoseCount; p++, poses++) {
            motn_apply(m, c->pose, p);
            skel_deform_from_angles(c->sktr, c->pose);
            for (int32_t i = 0; i < skel->LimbCount; i++) {
                const LimbAngle &a = c->pose->PoseAngleList[i];
                turn[i] = dquat_mul(dskel_rest_rotation(skel->LimbList[i]), dskel_angle_rotation(a.X, a.Y, a.Z));
            }
            dskel_place(skel->LimbList, skel->LimbCount, turn.data(), f.data());
            for (int32_t i = 0; i < skel->LimbCount; i++) {
                SCOPED_TRACE(testing::Message() << m->motn.Name << " pose " << p << " limb " << i);
                const Vec3 &s = c->pose->LimbListS[i], &e = c->pose->LimbListE[i];
                // Float rounding over a metre-sized figure in millimetres.
                expect_near(f[i].start, {s.x, s.y, s.z}, 2e-3);
                expect_near(f[i].end, {e.x, e.y, e.z}, 2e-3);
                EXPECT_LT(dquat_angle(f[i].rotation, dquat_normal(c->pose->TempQuaternionList[i])), 1e-3);
            }
        }
    EXPECT_GT(poses, 20);
    character_free(c);
}

// Motion library: finding a motion, applying a pose and stepping the
// transition between poses.
#include <math.h>
#include <string.h>

#include <limits.h>

#include "lib/character.h"
#include "lib/motn.h"
#include "tests/character_files.h"
#include "tests/fixture.h"

static const float H = sqrtf(0.5f); // sin 45 degrees

// An instance of a skeleton alone, of limbs limbs, stepping in steps steps.
static Pose *skeleton(const std::string &name, int limbs, int steps)
{
    std::vector<Limb> list(limbs, make_limb(0, 1));
    if (limbs) list[0] = make_limb(-1, 0);
    Character c = {};
    c.sktr = skel_init(fixture_file(name + ".skel", skel_file(list)));
    return character_pose(&c, steps);
}

// Limb l in pose p has the angles (10 l + p, 100 + 10 l + p, 200 + 10 l + p).
static MotionRecord numbered(const std::string &name, int limbs, int poses)
{
    MotionRecord m = motion_record(name, limbs, poses);
    for (int k = 0; k < 3; k++)
        for (int l = 0; l < limbs; l++)
            for (int p = 0; p < poses; p++) motion_angle(m, k, l, p) = (uint8_t)(100 * k + 10 * l + p);
    return m;
}

TEST(Motn, FindWalksFromTheLastMotionRead)
{
    MotionRecord first = numbered("walk", 1, 1), second = numbered("run", 1, 1), third = numbered("walk", 1, 2);
    Motn *head = motn_init(fixture_file("find.motn", motn_file({first, second, third})));
    EXPECT_EQ(motn_find(head, "walk"), head->next); // the later of the two
    EXPECT_EQ((int)motn_find(head, "walk")->motn.PoseCount, 2);
    EXPECT_EQ(motn_find(head, "run"), head->next->next);
    EXPECT_FATAL(motn_find(head, "wal"), "^lib/motn.cpp\\([0-9]+\\)\\[motn_find\\]: !motn, motion wal not found\n");
    EXPECT_FATAL(motn_find(head, ""), "motion  not found"); // the head node's unset header never matches
    EXPECT_EQ(motn_lookup(head, "walking"), nullptr);

    Motn *empty = motn_init(fixture_file("none.motn", motn_file({})));
    EXPECT_EQ(empty->next, nullptr);
    EXPECT_FATAL(motn_find(empty, "walk"), "motion walk not found");
    EXPECT_FATAL(motn_find(nullptr, "walk"), "motion walk not found");
    motn_free(head);
    motn_free(empty);
}

TEST(Motn, ApplyUsesTheMotionsLimbCountForPlanes)
{
    Motn *list = motn_init(fixture_file("apply.motn", motn_file({numbered("wave", 3, 4)})));
    Motn *motn = motn_find(list, "wave");
    Pose *sktr = skeleton("apply", 2, 5);
    motn_apply(motn, sktr, 3);
    for (int l = 0; l < 2; l++) {
        const LimbAngle &a = sktr->PoseAngleList[l];
        EXPECT_EQ(a.X, 10 * l + 3);
        EXPECT_EQ(a.Y, 100 + 10 * l + 3);
        EXPECT_EQ(a.Z, 200 + 10 * l + 3);
    }

    Pose *bigger = skeleton("bigger", 4, 5);
    EXPECT_FATAL(motn_apply(motn, bigger, 0), "^lib/motn.cpp\\([0-9]+\\)\\[motn_apply\\]: LimbCountSkel > "
                                              "LimbCountMotn, limb count in skeleton is bigger than in motion 4 3\n");
    for (int pose : {4, -1})
        EXPECT_FATAL(motn_apply(motn, sktr, pose),
                     "\\[motn_apply\\]: PoseNo < 0 \\|\\| PoseNo > motn->motn.PoseCount - 1, pose overflow " +
                         std::to_string((unsigned)pose) + " in wave\n");
}

TEST(Motn, TransitionInFiveSteps)
{
    // Pose 0 is a quarter turn of limb 1 about Z, pose 1 a quarter about X.
    MotionRecord m = motion_record("turn", 2, 2);
    motion_angle(m, 2, 1, 0) = 64;
    motion_angle(m, 0, 1, 1) = 64;
    Motn *list = motn_init(fixture_file("steps.motn", motn_file({m})));
    Motn *motn = motn_find(list, "turn");
    Pose *sktr = skeleton("steps", 2, 5);
    const Quaternion about_z = {0, 0, H, H}, about_x = {H, 0, 0, H};

    // From the all-zero start every step shows the first pose itself.
    motn_start_pose(motn, sktr, 0);
    EXPECT_EQ(sktr->SlerpStep, 1);
    for (int s = 1; s <= 4; s++) {
        EXPECT_EQ(motn_next(sktr), 0);
        EXPECT_EQ(memcmp(sktr->ItrpQuaternionList, sktr->BQuaternionList, 2 * sizeof(Quaternion)), 0);
    }
    EXPECT_EQ(motn_next(sktr), 1);
    EXPECT_EQ(memcmp(sktr->ItrpQuaternionList, sktr->BQuaternionList, 2 * sizeof(Quaternion)), 0);
    EXPECT_QUAT_NEAR(sktr->ItrpQuaternionList[1], about_z);
    EXPECT_EQ(sktr->SlerpStep, 6);
    EXPECT_FATAL(motn_next(sktr), "^lib/motn.cpp\\([0-9]+\\)\\[motn_next\\]: sktr->SlerpStep > "
                                  "sktr->SlerpStepCount, slerp overflow 6 5\n");

    // The next pose starts from the one reached.
    motn_start_pose(motn, sktr, 1);
    EXPECT_QUAT_NEAR(sktr->AQuaternionList[1], about_z);
    EXPECT_QUAT_NEAR(sktr->BQuaternionList[1], about_x);
    for (int s = 1; s <= 4; s++) {
        EXPECT_EQ(motn_next(sktr), 0);
        Quaternion expected;
        quat_slerp(&expected, &about_z, &about_x, s / 5.0f);
        EXPECT_QUAT_NEAR(sktr->ItrpQuaternionList[1], expected);
    }
    EXPECT_EQ(motn_next(sktr), 1);
    EXPECT_QUAT_NEAR(sktr->ItrpQuaternionList[1], about_x);
}

TEST(Motn, SingleStepReachesThePoseAtOnce)
{
    MotionRecord m = motion_record("snap", 1, 1);
    motion_angle(m, 1, 0, 0) = 128;
    Motn *list = motn_init(fixture_file("snap.motn", motn_file({m})));
    Pose *sktr = skeleton("snap", 1, 1);
    motn_start_pose(motn_find(list, "snap"), sktr, 0);
    EXPECT_EQ(motn_next(sktr), 1);
    EXPECT_QUAT_NEAR(sktr->ItrpQuaternionList[0], (Quaternion{0, 1, 0, 0}));
    EXPECT_FATAL(motn_next(sktr), "slerp overflow 2 1\n");
}

TEST(Motn, NegativeDotTakesTheShorterWay)
{
    // Three quarters about Z, (0, 0, H, -H), lies opposite the identity: the
    // transition turns a quarter the other way and still ends exactly on it.
    MotionRecord m = motion_record("back", 1, 2);
    motion_angle(m, 2, 0, 1) = 192;
    Motn *list = motn_init(fixture_file("back.motn", motn_file({m})));
    Motn *motn = motn_find(list, "back");
    Pose *sktr = skeleton("back", 1, 2);
    motn_start_pose(motn, sktr, 0);
    while (!motn_next(sktr)) {
    }
    motn_start_pose(motn, sktr, 1);
    EXPECT_EQ(motn_next(sktr), 0);
    const float s = sinf((float)M_PI / 8), c = cosf((float)M_PI / 8);
    EXPECT_QUAT_NEAR(sktr->ItrpQuaternionList[0], (Quaternion{0, 0, -s, c}));
    EXPECT_EQ(motn_next(sktr), 1);
    EXPECT_QUAT_NEAR(sktr->ItrpQuaternionList[0], (Quaternion{0, 0, H, -H}));
}

// A chain of 40 limbs, one vertex off the axis at the end of each, played
// with the largest step count: no step of the first transition (from the
// all-zero start) or of the next one may give a vertex that is not finite,
// and the first transition shows the first pose at every step.
TEST(Motn, ManyStepsOnADeepChainStayFinite)
{
    const int limbs = 40;
    std::vector<Limb> chain;
    std::vector<Vertex> vertices;
    std::vector<int16_t> skin;
    for (int l = 0; l < limbs; l++) {
        chain.push_back(make_limb(l - 1, l ? 10 : 0));
        limb_skel_angle(&chain.back(), 3, 5, 7);
        vertices.push_back({4, 10 * l, 3});
        skin.push_back((int16_t)l);
    }
    MotionRecord m = numbered("deep", limbs, 2);
    ShapeRecords shape;
    shape.vertices = vertices;
    Character *c = character_load(character_record_bed("deep", shape, skin, chain, {m}).c_str());
    c->pose->SlerpStepCount = INT_MAX;
    Motn *motn = motn_find(c->motions, "deep");
    auto deformed = [&]() {
        skel_deform(c->sktr, c->pose);
        std::vector<Vec3> out(c->pose->VertexList, c->pose->VertexList + limbs);
        for (const Vec3 &v : out) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        return out;
    };
    auto same = [](const std::vector<Vec3> &a, const std::vector<Vec3> &b) {
        return memcmp(a.data(), b.data(), a.size() * sizeof(Vec3)) == 0;
    };

    motn_start_pose(motn, c->pose, 0);
    std::vector<std::vector<Vec3>> first;
    for (int s = 0; s < 3; s++) {
        motn_next(c->pose);
        first.push_back(deformed());
    }
    c->pose->SlerpStep = INT_MAX - 1;
    motn_next(c->pose);
    first.push_back(deformed());
    EXPECT_EQ(motn_next(c->pose), 1);
    const std::vector<Vec3> pose0 = deformed();
    for (const std::vector<Vec3> &step : first) EXPECT_TRUE(same(step, pose0));

    motn_start_pose(motn, c->pose, 1);
    for (int s = 0; s < 3; s++) {
        motn_next(c->pose);
        deformed();
    }
    c->pose->SlerpStep = INT_MAX - 1;
    motn_next(c->pose);
    deformed();
    EXPECT_EQ(motn_next(c->pose), 1);
    EXPECT_FALSE(same(deformed(), pose0));
    character_free(c);
}

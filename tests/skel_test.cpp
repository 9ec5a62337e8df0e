// Skeleton transform, rest pose and deformation: hand-drawn skeletons with
// hand-computed points and vertices.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "lib/character.h"
#include "lib/real.h"
#include "lib/skel.h"
#include "lib/skin.h"
#include "tests/fixture.h"

static const float H = sqrtf(0.5f); // sin 45 degrees

// The records of a character without motions, and an instance of them once
// the skeleton is processed.
struct Rig {
    SkelTransform *sktr;
    RealTransform *retr;
    SkinTransform *sntr;
    Pose *pose;
};

// Writes the three files, loads them as the viewer does and binds the skin.
static Rig load(const std::string &name, const std::vector<Limb> &limbs, const std::vector<Vertex> &vertices,
                      const std::vector<int16_t> &limb_of_vertex)
{
    ShapeRecords shape;
    shape.vertices = vertices;
    Rig c = {};
    c.sntr = skin_init(fixture_file(name + ".skin", skin_file(limb_of_vertex)));
    c.sktr = skel_init(fixture_file(name + ".skel", skel_file(limbs)));
    c.retr = real_init(fixture_file(name + ".real", real_file(shape)));
    skin_process(c.sntr, c.retr);
    return c;
}

// load, the skeleton processed and an instance made in the stored pose.
static Rig load_processed(const std::string &name, const std::vector<Limb> &limbs,
                          const std::vector<Vertex> &vertices, const std::vector<int16_t> &limb_of_vertex)
{
    Rig c = load(name, limbs, vertices, limb_of_vertex);
    skel_process(c.sktr, c.retr, c.sntr);
    Character records = {nullptr, c.sntr, c.sktr, c.retr, nullptr, nullptr};
    c.pose = character_pose(&records, 5);
    return c;
}

// Another instance of c posed with every angle zero: the rest pose.
static Pose *rest_of(const Rig &c)
{
    Pose *rest = pose_clone(c.pose);
    for (int32_t i = 0; i < rest->LimbCount; i++) rest->PoseAngleList[i] = LimbAngle{};
    skel_deform_from_angles(c.sktr, rest);
    return rest;
}

// An instance of a skeleton file alone, with steps steps.
static Pose *skeleton_pose(const SkelTransform *sktr, int steps)
{
    Character records = {};
    records.sktr = (SkelTransform *)sktr;
    return character_pose(&records, steps);
}

static Vec3 vec(const Vertex &v)
{
    return {(float)v.x, (float)v.y, (float)v.z};
}

// Limb 0 a root; limb 1 straight up from it, 10 long; limb 2 turned a quarter
// about Z, 4 long, its joint 1 off limb 1's end.
static std::vector<Limb> chain()
{
    std::vector<Limb> limbs = {make_limb(-1, 0), make_limb(0, 10), make_limb(1, 4, 1, 0, 0)};
    limb_skel_angle(&limbs[2], 0, 0, 64);
    return limbs;
}

// On limb 1: off the axis, on the axis, and beyond the limb's end. On limb 2:
// one off its axis. On the root: one.
static const std::vector<Vertex> chain_vertices = {{2, 5, 0}, {0, 3, 0}, {0, 14, 1}, {-1, 11, 0}, {0, 5, 2}};
static const std::vector<int16_t> chain_skin = {1, 1, 1, 2, 0};

TEST(Skel, InitialState)
{
    std::vector<Limb> limbs = chain();
    limb_pose_angle(&limbs[1], 1, 2, 3);
    SkelTransform *sktr = skel_init(fixture_file("init.skel", skel_file(limbs)));
    ASSERT_EQ(sktr->skel->LimbCount, 3);
    EXPECT_EQ(sktr->skel->LimbList[1].PoseAngle.Z, 3);
    EXPECT_FALSE(sktr->SinList || sktr->CosList || sktr->ULenList || sktr->VLenList);
    // An instance starts with the file's angles, no transition and the steps given.
    Pose *pose = skeleton_pose(sktr, 7);
    ASSERT_EQ(pose->LimbCount, 3);
    EXPECT_EQ(pose->PoseAngleList[1].Z, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_QUAT_NEAR(pose->AQuaternionList[i], (Quaternion{0, 0, 0, 0}));
        EXPECT_QUAT_NEAR(pose->BQuaternionList[i], (Quaternion{0, 0, 0, 0}));
    }
    EXPECT_EQ(pose->SlerpStep, 0);
    EXPECT_EQ(pose->SlerpStepCount, 7);
    pose_free(pose);
    skel_free(sktr);

    SkelTransform *empty = skel_init(fixture_file("empty.skel", skel_file({})));
    EXPECT_EQ(empty->skel->LimbCount, 0);
    Pose *none = skeleton_pose(empty, 5);
    skel_pose_quaternions(none);
    pose_free(none);
    skel_free(empty);
}

TEST(Skel, AngleQuaternion)
{
    struct {
        uint8_t x, y, z;
        Quaternion q;
    } cases[] = {
        {0, 0, 0, {0, 0, 0, 1}},
        {64, 0, 0, {H, 0, 0, H}},    // a quarter about X
        {0, 128, 0, {0, 1, 0, 0}},   // a half about Y
        {0, 0, 192, {0, 0, H, -H}},  // three quarters about Z
    };
    for (const auto &c : cases) EXPECT_QUAT_NEAR(skel_angle_quaternion(c.x, c.y, c.z), c.q);

    // Y acts first: (0, 0, 1) goes to (1, 0, 0), which the turn about X keeps.
    // X first would give (0, -1, 0).
    const Quaternion q = skel_angle_quaternion(64, 64, 0);
    Vec3 v;
    quat_rotate(&v, &q, 0, 0, 1);
    EXPECT_VEC3_NEAR(v, (Vec3{1, 0, 0}));
}

TEST(Skel, PoseQuaternionsWriteOnlyB)
{
    std::vector<Limb> limbs = {make_limb(-1, 0), make_limb(0, 3)};
    limb_pose_angle(&limbs[1], 64, 0, 0);
    Pose *sktr = skeleton_pose(skel_init(fixture_file("pose.skel", skel_file(limbs))), 5);
    const Quaternion mark = {1, 2, 3, 4};
    for (int i = 0; i < 2; i++) sktr->AQuaternionList[i] = sktr->ItrpQuaternionList[i] = mark;
    sktr->SlerpStep = 3;
    skel_pose_quaternions(sktr);
    EXPECT_QUAT_NEAR(sktr->BQuaternionList[0], (Quaternion{0, 0, 0, 1}));
    EXPECT_QUAT_NEAR(sktr->BQuaternionList[1], (Quaternion{H, 0, 0, H}));
    EXPECT_QUAT_NEAR(sktr->AQuaternionList[1], mark);
    EXPECT_QUAT_NEAR(sktr->ItrpQuaternionList[1], mark);
    EXPECT_EQ(sktr->SlerpStep, 3);
}

TEST(Skel, ChainRestPose)
{
    Rig c = load_processed("rest", chain(), chain_vertices, chain_skin);
    const SkelTransform *s = c.sktr;
    const Pose *p = rest_of(c);
    EXPECT_VEC3_NEAR(p->LimbListS[0], (Vec3{0, 0, 0}));
    EXPECT_VEC3_NEAR(p->LimbListE[0], (Vec3{0, 0, 0}));
    EXPECT_VEC3_NEAR(p->LimbListS[1], (Vec3{0, 0, 0}));
    EXPECT_VEC3_NEAR(p->LimbListE[1], (Vec3{0, 10, 0}));
    EXPECT_VEC3_NEAR(p->LimbListS[2], (Vec3{1, 10, 0}));
    EXPECT_VEC3_NEAR(p->LimbListE[2], (Vec3{-3, 10, 0}));
    EXPECT_QUAT_NEAR(s->SkelQuaternionList[0], (Quaternion{0, 0, 0, 1}));
    EXPECT_QUAT_NEAR(p->TempQuaternionList[2], (Quaternion{0, 0, H, H}));

    // The per-vertex lists follow the binding: root, limb 1, limb 2.
    const int32_t ends[] = {1, 4, 5};
    for (int i = 0; i < 3; i++) EXPECT_EQ(s->LimbVertEndList[i], ends[i]) << "limb " << i;
    for (int k = 0; k < 5; k++) EXPECT_EQ(s->VertNoList[k], c.sntr->VertLimbList[k].vertex) << "entry " << k;

    // Cylindrical coordinates: vertex, U, V, cosine, sine.
    struct {
        int v;
        float u, len, cos, sin;
    } expected[] = {
        {0, 5, 2, 1, 0},    // (2, 5, 0): along limb 1's X
        {1, 3, 0, 1, 0},    // on the axis: a finite angle
        {2, 14, 1, 0, -1},  // beyond the end, towards +Z
        {3, 2, 1, 1, 0},    // limb 2 runs along -X and its X is +Y: (-1, 11, 0) is off its X
        {4, 5, 2, 0, -1},   // (0, 5, 2) on the root
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.v);
        const int k = (int)(std::find(s->VertNoList, s->VertNoList + 5, e.v) - s->VertNoList);
        ASSERT_LT(k, 5);
        EXPECT_NEAR(s->ULenList[k], e.u, 1e-5f);
        EXPECT_NEAR(s->VLenList[k], e.len, 1e-5f);
        EXPECT_NEAR(s->CosList[k], e.cos, 1e-5f);
        EXPECT_NEAR(s->SinList[k], e.sin, 1e-5f);
        EXPECT_VEC3_NEAR(p->VertexList[e.v], vec(chain_vertices[e.v]));
    }
}

TEST(Skel, ChainWithLimbTurnedAboutZ)
{
    std::vector<Limb> limbs = chain();
    limb_pose_angle(&limbs[1], 0, 0, 64);
    Rig c = load_processed("turned", limbs, chain_vertices, chain_skin);
    skel_deform_from_angles(c.sktr, c.pose);
    const Pose *p = c.pose;
    EXPECT_VEC3_NEAR(p->LimbListS[1], (Vec3{0, 0, 0}));
    EXPECT_VEC3_NEAR(p->LimbListE[1], (Vec3{-10, 0, 0}));
    EXPECT_VEC3_NEAR(p->LimbListS[2], (Vec3{-10, 1, 0}));
    EXPECT_VEC3_NEAR(p->LimbListE[2], (Vec3{-10, -3, 0}));
    // Everything past the joint turns a quarter about Z: (x, y) -> (-y, x),
    // the on-axis vertex included, the axial distance beyond the end kept.
    const Vec3 moved[] = {{-5, 2, 0}, {-3, 0, 0}, {-14, 0, 1}, {-11, -1, 0}, {0, 5, 2}};
    for (int v = 0; v < 5; v++) EXPECT_VEC3_NEAR(c.pose->VertexList[v], moved[v]) << "vertex " << v;
}

TEST(Skel, PoseTurnsInsideTheRestFrame)
{
    // Rest: a quarter about Z, so the limb runs along -X. Pose: a quarter
    // about X inside that frame, which swings the limb's axis onto +Z.
    std::vector<Limb> limbs = {make_limb(-1, 0), make_limb(0, 5)};
    limb_skel_angle(&limbs[1], 0, 0, 64);
    limb_pose_angle(&limbs[1], 64, 0, 0);
    Rig c = load_processed("inside", limbs, {{-2, 1, 0}}, {1});
    EXPECT_VEC3_NEAR(rest_of(c)->LimbListE[1], (Vec3{-5, 0, 0}));
    skel_deform_from_angles(c.sktr, c.pose);
    EXPECT_VEC3_NEAR(c.pose->LimbListE[1], (Vec3{0, 0, 5}));
    EXPECT_VEC3_NEAR(c.pose->VertexList[0], (Vec3{0, 1, 2}));
}

TEST(Skel, RootVertexTurnedAboutY)
{
    std::vector<Limb> limbs = {make_limb(-1, 0)};
    limb_skel_angle(&limbs[0], 64, 32, 17); // a root's rest angles have no effect
    limb_pose_angle(&limbs[0], 0, 64, 0);
    Rig c = load_processed("root", limbs, {{0, 5, 2}}, {0});
    EXPECT_NEAR(c.sktr->CosList[0], 0, 1e-6f);
    EXPECT_NEAR(c.sktr->SinList[0], -1, 1e-6f);
    skel_deform_from_angles(c.sktr, c.pose);
    EXPECT_VEC3_NEAR(c.pose->VertexList[0], (Vec3{2, 5, 0}));
    EXPECT_VEC3_NEAR(c.pose->LimbListE[0], (Vec3{0, 0, 0}));

    // A scaled rotation, as the first transition after start-up makes, poses the same.
    const Quaternion q = skel_angle_quaternion(0, 64, 0);
    c.pose->ItrpQuaternionList[0] = {0.3f * q.x, 0.3f * q.y, 0.3f * q.z, 0.3f * q.w};
    c.pose->VertexList[0] = {0, 0, 0};
    skel_deform(c.sktr, c.pose);
    EXPECT_VEC3_NEAR(c.pose->VertexList[0], (Vec3{2, 5, 0}));
}

TEST(Skel, IdentityPoseGivesBackRestPose)
{
    // Two chains with rest angles and offsets in every direction.
    std::vector<Limb> limbs = {make_limb(-1, 0), make_limb(0, 7, 2, -1, 3), make_limb(1, 5, 0, 2, 0),
                               make_limb(-1, 0), make_limb(3, 6, 0, 0, -4)};
    limb_skel_angle(&limbs[1], 20, 0, 40);
    limb_skel_angle(&limbs[2], 0, 90, 200);
    limb_skel_angle(&limbs[4], 128, 64, 0);
    const std::vector<Vertex> vertices = {{3, 1, 4}, {-5, 9, 2}, {6, -5, 3}, {5, 8, -9}, {0, 0, 0}, {7, 9, -3}};
    Rig c = load_processed("identity", limbs, vertices, {2, 1, 4, 0, 3, 2});

    const Pose *rest = rest_of(c);
    std::vector<Vec3> rest_s(rest->LimbListS, rest->LimbListS + 5);
    std::vector<Vec3> rest_e(rest->LimbListE, rest->LimbListE + 5);
    std::vector<Quaternion> rest_t(rest->TempQuaternionList, rest->TempQuaternionList + 5);
    EXPECT_VEC3_NEAR(rest_s[3], (Vec3{0, 0, 0})); // the second chain starts at the origin too
    EXPECT_VEC3_NEAR(rest_s[4], (Vec3{0, 0, -4}));

    skel_deform_from_angles(c.sktr, c.pose);
    for (int i = 0; i < 5; i++) {
        EXPECT_VEC3_NEAR(c.pose->LimbListS[i], rest_s[i]);
        EXPECT_VEC3_NEAR(c.pose->LimbListE[i], rest_e[i]);
        EXPECT_QUAT_NEAR(c.pose->TempQuaternionList[i], rest_t[i]);
    }
    for (int v = 0; v < 6; v++) EXPECT_VEC3_NEAR(c.pose->VertexList[v], vec(vertices[v])) << "vertex " << v;

    for (int i = 0; i < 5; i++) c.pose->ItrpQuaternionList[i] = {0, 0, 0, 2};
    skel_deform(c.sktr, c.pose);
    for (int v = 0; v < 6; v++) EXPECT_VEC3_NEAR(c.pose->VertexList[v], vec(vertices[v])) << "vertex " << v;
}

TEST(Skel, ProcessRefusesBrokenBindings)
{
    const std::vector<Limb> two = {make_limb(-1, 0), make_limb(0, 3)};
    Rig c = load("nobind", two, {{1, 1, 1}}, {0});
    free(c.sntr->VertLimbList);
    c.sntr->VertLimbList = nullptr;
    EXPECT_FATAL(skel_process(c.sktr, c.retr, c.sntr),
                 "^lib/skel.cpp\\([0-9]+\\)\\[skel_process\\]: !sntr->VertLimbList, skin_process probably wasnt "
                 "called\nsystem message: ");

    // Limb numbers the walk never reaches would leave vertices unwritten.
    for (int16_t limb : {2, -1}) {
        Rig b = load("badlimb", two, {{1, 1, 1}, {2, 2, 2}}, {0, limb});
        EXPECT_FATAL(skel_process(b.sktr, b.retr, b.sntr),
                     "\\[skel_process\\]: LimbNo < 0 \\|\\| LimbNo > sktr->skel->LimbCount - 1, vertex 1 is bound "
                     "to limb " + std::to_string(limb) + " of 2\n");
    }

    // Out of limb order, the walk would stop before the last entries.
    Rig u = load("unsorted", two, {{1, 1, 1}, {2, 2, 2}}, {0, 1});
    std::swap(u.sntr->VertLimbList[0], u.sntr->VertLimbList[1]);
    EXPECT_FATAL(skel_process(u.sktr, u.retr, u.sntr),
                 "\\[skel_process\\]: k > 0 && LimbNo < binding\\[k - 1\\].limb, binding entry 1 is out of limb "
                 "order\n");

    Rig o = load("overflow", two, {{1, 1, 1}, {2, 2, 2}}, {0, 1});
    o.sntr->VertLimbList[1].vertex = 2;
    EXPECT_FATAL(skel_process(o.sktr, o.retr, o.sntr),
                 "\\[skel_process\\]: VertexNo < 0 \\|\\| VertexNo > retr->real->VertexCount - 1, vertex overflow 2 "
                 "> 2\n");

    // A parent that is not an earlier limb (only an in-memory skeleton can have one).
    Rig p = load("parent", two, {{1, 1, 1}}, {0});
    p.sktr->skel->LimbList[1].Parent = 1;
    EXPECT_FATAL(skel_process(p.sktr, p.retr, p.sntr),
                 "\\[skel_process\\]: Parent < -1 \\|\\| Parent > LimbNo - 1, limb 1 has parent 1\n");
}

// The same reports when the fault lies in a four-entry block, across two
// blocks or after the last block of a longer binding.
TEST(Skel, LongBindingFaultsReportedWhereTheyAre)
{
    const std::vector<Limb> three = {make_limb(-1, 0), make_limb(0, 3), make_limb(1, 2)};
    const std::vector<Vertex> vertices(11, Vertex{1, 1, 1});
    const std::vector<int16_t> skin = {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2};
    struct {
        int entry;
        VertLimb value;
        std::string report;
    } cases[] = {
        {2, {3, 2}, "LimbNo < 0 \\|\\| LimbNo > sktr->skel->LimbCount - 1, vertex 2 is bound to limb 3 of 3\n"},
        {9, {-5, 9}, "LimbNo < 0 \\|\\| LimbNo > sktr->skel->LimbCount - 1, vertex 9 is bound to limb -5 of 3\n"},
        {4, {0, 4}, "k > 0 && LimbNo < binding\\[k - 1\\].limb, binding entry 4 is out of limb order\n"},
        {6, {0, 6}, "k > 0 && LimbNo < binding\\[k - 1\\].limb, binding entry 6 is out of limb order\n"},
        {10, {1, 10}, "k > 0 && LimbNo < binding\\[k - 1\\].limb, binding entry 10 is out of limb order\n"},
        {5, {1, 11}, "VertexNo < 0 \\|\\| VertexNo > retr->real->VertexCount - 1, vertex overflow 11 > 11\n"},
        {8, {2, -1}, "VertexNo < 0 \\|\\| VertexNo > retr->real->VertexCount - 1, vertex overflow -1 > 11\n"},
    };
    for (const auto &c : cases) {
        Rig b = load("longbind", three, vertices, skin);
        b.sntr->VertLimbList[c.entry] = c.value;
        EXPECT_FATAL(skel_process(b.sktr, b.retr, b.sntr), "\\[skel_process\\]: " + c.report);
    }
}

TEST(Skel, EmptyShape)
{
    Rig c = load_processed("noverts", chain(), {}, {});
    skel_deform_from_angles(c.sktr, c.pose);
    EXPECT_VEC3_NEAR(c.pose->LimbListE[2], (Vec3{-3, 10, 0}));
}

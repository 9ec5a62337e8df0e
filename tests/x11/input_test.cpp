// Keys and the animation step, on the test character (other.bed: WAVE, then
// STAND_2 in list order).
#include <gtest/gtest.h>

#include <GL/glut.h>
#include <math.h>

#include <string>
#include <vector>

#include "player/input.h"
#include "player/viewer.h"
#include "scene/scene.h"
#include "tests/fixture.h"
#include "tests/x11/character.h"
#include "tests/x11/viewer_fixture.h"

// The arm's lift above +x in degrees, from its limb's start and end points.
static double arm_degrees(void)
{
    // Limb 2 is the arm. It turns in the x-z plane, so y plays no part in the angle.
    Vec3 s = test_scene()->instance->LimbListS[2], e = test_scene()->instance->LimbListE[2];
    return atan2(e.z - s.z, e.x - s.x) / DEG_TO_RAD;
}

// 360 / 256, the degrees in one unit of a pose angle: a byte of 16 is 22.5 degrees, 64 is 90.
static const double ANGLE_BYTE = 1.40625;

static void press_f(int times)
{
    // Goes through the key handler, so the tests take the same path as a user's key press.
    for (int i = 0; i < times; i++) keyboard('f', 0, 0);
}

TEST(StepMotion, CyclesThroughThePosesOfThreePoseMotion)
{
    viewer_restart();
    // The options are shared between tests, so the flag is cleared again at the end.
    test_options()->verbose = true;
    ASSERT_STREQ(test_scene()->pose.motion->motn.Name, "WAVE");
    std::vector<int> poses;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 20; i++) {
        keyboard('f', 0, 0);
        poses.push_back(test_scene()->pose.pose_no);
        // The step count starts at 1 and each press adds one, so the fourth press leaves it at 5
        // and the fifth completes the transition.
        if (i == 3) {
            EXPECT_EQ(test_scene()->instance->SlerpStep, 5) << "four interpolation steps";
        }
    }
    // A line is printed on the press that reaches a pose, not on the one that starts it: presses
    // 5, 10, 15 and 20 give four lines. pose_no moves on in the same press, so after the twentieth
    // it is already 1.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "motion WAVE pose 0\nmotion WAVE pose 1\nmotion WAVE pose 2\nmotion WAVE pose 0\n");
    // Every fifth press reaches the pose and starts the next one.
    std::vector<int> expected = {0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(poses, expected);
    test_options()->verbose = false;
}

TEST(StepMotion, InterpolatesThenReachesEachPoseExactly)
{
    viewer_restart();
    // Five presses reach pose 0 and five more pose 1, which puts the arm at 22.5 degrees.
    press_f(10); // pose 1 of WAVE reached: arm byte 16
    EXPECT_NEAR(arm_degrees(), 16 * ANGLE_BYTE, 1e-3);
    press_f(2); // 0.4 of the way to pose 2 (byte 48)
    // Both poses turn the arm about the same axis, so the slerp is linear in the angle: 16 + 0.4 x
    // 32 = 28.8 units, or 40.5 degrees.
    double degrees = (16 + 0.4 * (48 - 16)) * ANGLE_BYTE;
    EXPECT_NEAR(arm_degrees(), degrees, 1e-3);

    // Both changing lists were compiled anew: the skeleton's arm segment
    // and the shape's arm corner are drawn where the step put them.
    bool arm_end = false;
    // Reads back what the compiled list draws, not the instance's arrays: a list left over from
    // the previous step would still hold the old end point.
    for (const DrawnPrimitive &p : drawn_primitives(test_scene()->list_base + LIST_SKELETON))
        for (const DrawnVertex &v : p.vertices) arm_end |= vec3_near(v.position, test_scene()->instance->LimbListE[2], 0.05f);
    EXPECT_TRUE(arm_end);
    Vec3 corner = test_scene()->instance->VertexList[5];
    // At rest this corner lies 60 along x and 5 above the shoulder, about 4.76 degrees over the
    // limb. Turning keeps that offset, so it is added to the arm's angle.
    EXPECT_NEAR(atan2(corner.z - SHOULDER.z, corner.x - SHOULDER.x) / DEG_TO_RAD, degrees + atan2(5, 60) / DEG_TO_RAD,
                1e-2);
    bool shape_corner = false;
    for (const DrawnPrimitive &p : drawn_primitives(test_scene()->list_base + LIST_SHAPE))
        for (const DrawnVertex &v : p.vertices) shape_corner |= vec3_near(v.position, corner, 0.05f);
    EXPECT_TRUE(shape_corner);
}

TEST(NextMotion, BeforeTheFirstStepTheNewMotionStartsAtPoseZero)
{
    viewer_restart();
    // No transition has begun yet, so there is none to finish and the new motion simply takes the
    // place of WAVE.
    keyboard('n', 0, 0);
    ASSERT_STREQ(test_scene()->pose.motion->motn.Name, "STAND_2");
    // The first transition, from all-zero rotations, already shows the pose.
    press_f(1);
    // One press instead of five already gives the full 45 degrees of STAND_2's pose 0.
    EXPECT_NEAR(arm_degrees(), 32 * ANGLE_BYTE, 1e-3);
}

TEST(NextMotion, FinishesTheTransitionUnderWay)
{
    viewer_restart();
    test_options()->verbose = true;
    // Five presses reach pose 0 and two more go part of the way to pose 1.
    press_f(7); // heading for WAVE pose 1
    keyboard('n', 0, 0);
    // The motion and pose number change at once, but the limbs keep their old target until the
    // transition ends.
    EXPECT_STREQ(test_scene()->pose.motion->motn.Name, "STAND_2");
    EXPECT_EQ(test_scene()->pose.pose_no, 0);
    testing::internal::CaptureStdout();
    press_f(3);
    // The line is built from the new motion and pose number, although the pose just reached is
    // WAVE's.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "motion STAND_2 pose 0\n");
    EXPECT_NEAR(arm_degrees(), 16 * ANGLE_BYTE, 1e-3) << "WAVE's pose 1 reached";
    // The number has moved on to 1, so the next transition runs from WAVE's pose 1 straight to
    // STAND_2's pose 1 without passing through its pose 0.
    EXPECT_EQ(test_scene()->pose.pose_no, 1);
    testing::internal::CaptureStdout();
    press_f(5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "motion STAND_2 pose 1\n");
    EXPECT_NEAR(arm_degrees(), 64 * ANGLE_BYTE, 1e-3);
    // STAND_2 has two poses, so after pose 1 the number wraps to 0.
    EXPECT_EQ(test_scene()->pose.pose_no, 0);
    test_options()->verbose = false;
}

TEST(NextMotion, WrapsFromTheLastToTheFirst)
{
    viewer_restart();
    keyboard('n', 0, 0);
    keyboard('n', 0, 0);
    // The wrap lands on the entry after the list's head: the first motion is motions->next, not
    // motions itself.
    EXPECT_EQ(test_scene()->pose.motion, test_scene()->character->motions->next);
    EXPECT_STREQ(test_scene()->pose.motion->motn.Name, "WAVE");
}

// The column-major product a x b of two 4 x 4 matrices.
static std::vector<float> mat4_mul(const std::vector<float> &a, const std::vector<float> &b)
{
    std::vector<float> m(16, 0.0f);
    // Element (r, c) is stored at c * 4 + r, as OpenGL lays matrices out. In a x b, b acts on a
    // point first.
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++)
            for (int k = 0; k < 4; k++) m[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    return m;
}

// glRotatef's matrix for a unit axis.
static std::vector<float> rotation(double degrees, double x, double y, double z)
{
    double c = cos(degrees * DEG_TO_RAD), s = sin(degrees * DEG_TO_RAD);
    // Each source line is one column of the matrix. For 90 degrees about z the first is (0, 1, 0),
    // so x turns to y.
    return {(float)(x * x * (1 - c) + c),     (float)(y * x * (1 - c) + z * s), (float)(x * z * (1 - c) - y * s), 0,
            (float)(x * y * (1 - c) - z * s), (float)(y * y * (1 - c) + c),     (float)(y * z * (1 - c) + x * s), 0,
            (float)(x * z * (1 - c) + y * s), (float)(y * z * (1 - c) - x * s), (float)(z * z * (1 - c) + c),     0,
            0,                                0,                                0,                                1};
}

static std::vector<float> scaling(float f)
{
    // The last element stays 1, as with glScalef: only x, y and z are scaled.
    return {f, 0, 0, 0, 0, f, 0, 0, 0, 0, f, 0, 0, 0, 0, 1};
}

static std::vector<float> projection(void)
{
    std::vector<float> m(16);
    // OpenGL returns the matrix by columns, the layout mat4_mul expects.
    glGetFloatv(GL_PROJECTION_MATRIX, m.data());
    return m;
}

struct ViewCase {
    const char *keys; // characters, or L R U D for the arrows
    // The combined effect of all the keys, as the right-hand factor of the projection.
    std::vector<float> transform;
};

class View : public testing::TestWithParam<ViewCase> {};

TEST_P(View, KeysMultiplyTheProjection)
{
    viewer_restart();
    // Has to be read before the keys are sent, since they change this same matrix.
    std::vector<float> expected = mat4_mul(projection(), GetParam().transform);
    for (const char *k = GetParam().keys; *k; k++) {
        switch (*k) {
        case 'L': special(GLUT_KEY_LEFT, 0, 0); break;
        case 'R': special(GLUT_KEY_RIGHT, 0, 0); break;
        case 'U': special(GLUT_KEY_UP, 0, 0); break;
        case 'D': special(GLUT_KEY_DOWN, 0, 0); break;
        default: keyboard((unsigned char)*k, 0, 0);
        }
    }
    std::vector<float> actual = projection();
    // The viewer multiplies in floats key by key while the expected matrix is made in one product,
    // so the two agree only within rounding.
    for (int i = 0; i < 16; i++) EXPECT_NEAR(actual[i], expected[i], 2e-6) << "element " << i;
}

// Each turning key adds 10 degrees, so four x make 40, and R undoes L. Key 9 scales by 1 / 1.1,
// the inverse of key 0. The capitals at the end must do nothing; L, R, U and D are left out
// because the test reads them as arrows.
INSTANTIATE_TEST_SUITE_P(Keys, View,
                         testing::Values(ViewCase{"xxxx", rotation(40, 0, 0, 1)}, ViewCase{"z", rotation(-10, 0, 0, 1)},
                                         ViewCase{"L", rotation(-10, 0, 1, 0)}, ViewCase{"RL", scaling(1.0f)},
                                         ViewCase{"U", rotation(-10, 1, 0, 0)}, ViewCase{"D", rotation(10, 1, 0, 0)},
                                         ViewCase{"0", scaling(1.1f)}, ViewCase{"9", scaling(0.9090909f)},
                                         ViewCase{"MFQHSOPNZXAB", scaling(1.0f)}));

TEST(Keys, LayerKeysFlipTheirFlagsAndUpperCaseDoesNothing)
{
    viewer_restart();
    struct {
        unsigned char key;
        // Points at the live flag, so the loop sees what the key handler changed.
        bool *flag;
    } layers[] = {{'h', &test_scene()->layers.help}, {'m', &test_scene()->layers.shape}, {'o', &test_scene()->layers.orts}, {'s', &test_scene()->layers.skeleton}, {'p', &test_scene()->play}};
    for (auto &layer : layers) {
        bool before = *layer.flag;
        // The capital goes first, while the flag still has its starting value, so a flip by it
        // cannot be hidden by the one from the small letter.
        keyboard((unsigned char)toupper(layer.key), 0, 0);
        EXPECT_EQ(*layer.flag, before) << (char)toupper(layer.key);
        keyboard(layer.key, 0, 0);
        EXPECT_EQ(*layer.flag, !before) << layer.key;
    }
    // Neither a function key nor a capital F may step the motion: the first pose is still waiting
    // to be started.
    special(GLUT_KEY_F1, 0, 0);
    keyboard('F', 0, 0);
    EXPECT_EQ(test_scene()->pose.pose_no, 0);
    EXPECT_TRUE(test_scene()->pose.pending) << "no step was made";
    // The p key above flipped this flag in the scene the tests share.
    test_scene()->play = false;
}

TEST(Idle, StepsOnlyWhilePlaying)
{
    viewer_restart();
    test_scene()->schedule.step_rate = 0; // -r 0: every idle call steps
    // Not playing yet, so this call must leave the first transition unstarted.
    idle();
    EXPECT_TRUE(test_scene()->pose.pending);
    keyboard('p', 0, 0);
    for (int i = 0; i < 5; i++) idle();
    EXPECT_EQ(test_scene()->pose.pose_no, 1) << "five steps reach pose 0 and start pose 1";
    keyboard('p', 0, 0);
    idle();
    // The fifth step began the way to pose 1 with the count at 1. A step made after the second p
    // would have raised it to 2.
    EXPECT_EQ(test_scene()->instance->SlerpStep, 1);
    // Puts back the rate this test changed in the shared scene.
    test_scene()->schedule.step_rate = STEP_RATE_DEFAULT;
}

// Playback on a clock the tests move, stepping back, the previous motion,
// the status line and the help overlay's size, on the test character
// (other.bed: WAVE of 3 poses, then STAND_2 of 2 in list order).
#include <gtest/gtest.h>

#include <GL/glut.h>
#include <string.h>

#include <string>
#include <vector>

#include "player/input.h"
#include "player/overlay.h"
#include "player/viewer.h"
#include "scene/history.h"
#include "scene/scene.h"
#include "tests/x11/viewer_fixture.h"

static double fake_now = 0.0;
static double fake_clock(void)
{
    return fake_now;
}

class Playback : public testing::Test {
protected:
    void SetUp() override
    {
        viewer_restart();
        fake_now = 100.0;
        test_viewer()->clock = fake_clock;
        keyboard('p', 0, 0); // play on: the first step is due at once
    }
    void TearDown() override { test_scene()->play = false; }
    // The steps a timer call at fake_now makes, and the wait it asks for.
    int tick(double at, int *wait_ms = nullptr)
    {
        fake_now = at;
        int wait;
        int steps = playback_tick(test_viewer(), &wait);
        if (wait_ms) *wait_ms = wait;
        return steps;
    }
};

TEST_F(Playback, StepsAtTheRateOfTheClock)
{
    int wait;
    EXPECT_EQ(tick(100.0, &wait), 1);
    EXPECT_EQ(wait, 34) << "1/30 s, rounded up to whole milliseconds";
    EXPECT_EQ(tick(100.02, &wait), 0) << "early wake-up";
    EXPECT_EQ(wait, 14);
    EXPECT_EQ(tick(100.034), 1);
    // A slightly late step does not shift the schedule: the next is due at
    // 100 + 2/30, not 1/30 after the late one.
    EXPECT_EQ(tick(100.05, &wait), 0);
    EXPECT_EQ(wait, 17);
    EXPECT_EQ(tick(100.0667), 1);
    EXPECT_EQ(history_steps(test_scene()), 3);
    // Ten seconds of nothing (a stalled machine): one step, then the
    // schedule starts afresh instead of making up 300 steps.
    EXPECT_EQ(tick(110.0, &wait), 1);
    EXPECT_EQ(wait, 34);
    EXPECT_EQ(tick(110.001), 0);
    EXPECT_EQ(history_steps(test_scene()), 4);
}

TEST_F(Playback, PlusAndMinusDoubleAndHalveTheRate)
{
    int wait;
    EXPECT_EQ(tick(100.0), 1);
    keyboard('+', 0, 0);
    EXPECT_EQ(test_scene()->schedule.step_rate, 60.0);
    EXPECT_EQ(tick(100.001, &wait), 0);
    EXPECT_EQ(wait, 16) << "one new period after the last step";
    EXPECT_EQ(tick(100.017), 1);
    keyboard('-', 0, 0);
    keyboard('-', 0, 0);
    EXPECT_EQ(test_scene()->schedule.step_rate, 15.0);
    EXPECT_EQ(tick(100.05), 0);
    EXPECT_EQ(tick(100.017 + 1.0 / 15), 1);
    // Within the bounds only, so that + and - always undo each other.
    for (int i = 0; i < 20; i++) keyboard('+', 0, 0);
    EXPECT_EQ(test_scene()->schedule.step_rate, 960.0);
    for (int i = 0; i < 30; i++) keyboard('-', 0, 0);
    EXPECT_EQ(test_scene()->schedule.step_rate, 0.1171875);
}

TEST_F(Playback, StopsWithPAndRateZeroStepsOnEveryIdleCall)
{
    EXPECT_EQ(tick(100.0), 1);
    keyboard('p', 0, 0);
    idle();
    EXPECT_EQ(history_steps(test_scene()), 1) << "the timer steps, not the idle callback";
    test_scene()->schedule.step_rate = 0.0;
    keyboard('+', 0, 0);
    EXPECT_EQ(test_scene()->schedule.step_rate, 0.0) << "rate 0 stays";
    keyboard('p', 0, 0);
    for (int i = 0; i < 4; i++) idle();
    EXPECT_EQ(history_steps(test_scene()), 5);
    keyboard('p', 0, 0);
    idle();
    EXPECT_EQ(history_steps(test_scene()), 5);
}

// Everything a step leaves that decides the picture and the steps to come.
struct Shown {
    std::vector<float> vertices, limbs;
    const Motn *motion;
    int pose_no;
    bool pose_pending;
    int slerp_step;
    bool operator==(const Shown &o) const
    {
        return vertices == o.vertices && limbs == o.limbs && motion == o.motion && pose_no == o.pose_no &&
               pose_pending == o.pose_pending && slerp_step == o.slerp_step;
    }
};

static Shown shown(void)
{
    Shown s;
    const float *v = &test_scene()->instance->VertexList[0].x;
    s.vertices.assign(v, v + 3 * test_scene()->character->retr->real->VertexCount);
    for (int i = 0; i < test_scene()->character->sktr->skel->LimbCount; i++)
        for (const Vec3 *p : {&test_scene()->instance->LimbListS[i], &test_scene()->instance->LimbListE[i]}) s.limbs.insert(s.limbs.end(), {p->x, p->y, p->z});
    s.motion = test_scene()->pose.motion;
    s.pose_no = test_scene()->pose.pose_no;
    s.pose_pending = test_scene()->pose.pending;
    s.slerp_step = test_scene()->instance->SlerpStep;
    return s;
}

struct BackCase {
    int slerp_steps;
    const char *keys; // f, n and N as typed
};

class StepBack : public testing::TestWithParam<BackCase> {};

// After any run of steps and motion switches, F goes back step by step
// through the very states the forward steps left, to the stored pose of the
// start; f from there repeats the same steps.
TEST_P(StepBack, RetracesEveryStepExactly)
{
    viewer_restart();
    test_scene()->instance->SlerpStepCount = GetParam().slerp_steps;
    std::vector<Shown> after = {shown()};
    for (const char *k = GetParam().keys; *k; k++) {
        keyboard((unsigned char)*k, 0, 0);
        if (*k == 'f') after.push_back(shown());
    }
    testing::internal::CaptureStdout();
    test_options()->verbose = true;
    for (size_t i = after.size() - 1; i-- > 0;) {
        keyboard('F', 0, 0);
        ASSERT_TRUE(shown() == after[i]) << "back to the state after step " << i;
    }
    keyboard('F', 0, 0);
    EXPECT_TRUE(shown() == after[0]) << "F at the start does nothing";
    test_options()->verbose = false;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "going back reports no pose";
    // Forward again without the motion switches: the first steps agree
    // with those made before any switch.
    for (size_t i = 1; i < after.size() && GetParam().keys[i - 1] == 'f'; i++) {
        keyboard('f', 0, 0);
        ASSERT_TRUE(shown() == after[i]) << "step " << i << " again";
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, StepBack,
                         testing::Values(BackCase{5, "ffffffffffffffffff"},       // poses 0, 1, 2, 0 of WAVE
                                         BackCase{1, "fffff"},                    // every step reaches a pose
                                         BackCase{2, "fffnffffNfff"},             // across motion switches
                                         BackCase{3, "nfffff"}, BackCase{2, "Nff"})); // switched before the start

TEST(StepBack, GoesBackOverAMotionSwitchAndGoesOnInTheOldMotion)
{
    viewer_restart();
    for (int i = 0; i < 3; i++) keyboard('f', 0, 0);
    keyboard('n', 0, 0);
    keyboard('f', 0, 0);
    EXPECT_STREQ(test_scene()->pose.motion->motn.Name, "STAND_2");
    keyboard('F', 0, 0);
    EXPECT_STREQ(test_scene()->pose.motion->motn.Name, "WAVE") << "the switch came after the step gone back to";
    EXPECT_EQ(test_scene()->pose.pose_no, 0);
}

TEST(PreviousMotion, WrapsFromTheFirstToTheLastAndUndoesN)
{
    viewer_restart();
    ASSERT_EQ(test_scene()->pose.motion, test_scene()->character->motions->next);
    keyboard('N', 0, 0);
    EXPECT_STREQ(test_scene()->pose.motion->motn.Name, "STAND_2");
    EXPECT_EQ(test_scene()->pose.motion->next, nullptr) << "the last of the list";
    keyboard('f', 0, 0);
    keyboard('f', 0, 0);
    keyboard('N', 0, 0);
    EXPECT_STREQ(test_scene()->pose.motion->motn.Name, "WAVE");
    EXPECT_EQ(test_scene()->pose.pose_no, 0);
    EXPECT_EQ(test_scene()->instance->SlerpStep, 3) << "the transition under way goes on";
    keyboard('n', 0, 0);
    keyboard('N', 0, 0);
    EXPECT_STREQ(test_scene()->pose.motion->motn.Name, "WAVE");
}

TEST(StatusLine, NamesTheDescriptionMotionPoseStepAndRate)
{
    viewer_restart();
    std::string text = test_status_text();
    std::string tail = "   WAVE   before pose 0 of 3   step 0 of 5   30 steps per second";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.substr(0, text.size() - tail.size()), test_options()->bed_path);
    for (int i = 0; i < 6; i++) keyboard('f', 0, 0);
    keyboard('+', 0, 0);
    text = test_status_text();
    EXPECT_NE(text.find("   WAVE   pose 0 of 3   step 1 of 5   60 steps per second"), std::string::npos) << text;
    keyboard('n', 0, 0);
    test_scene()->schedule.step_rate = 0;
    text = test_status_text();
    EXPECT_NE(text.find("   STAND_2   pose 1 of 2   step 1 of 5   a step on every idle call"), std::string::npos)
        << text;
    
}

TEST(StatusLine, SitsBelowTheHelpOrInItsEmptyLine)
{
    viewer_restart();
    const int height = test_scene()->height;
    struct {
        int height;
        bool help;
        int baseline;
    } cases[] = {{480, false, 6}, {480, true, 28}, {497, true, 45}, {600, true, 6}, {100, false, 6}};
    for (const auto &c : cases) {
        test_scene()->height = c.height;
        test_scene()->layers.help = c.help;
        EXPECT_EQ(status_baseline(test_viewer()), c.baseline) << c.height << " " << c.help;
    }
    test_scene()->height = height;
    test_scene()->layers.help = true;
}

TEST(HelpOverlay, FitsA640By480Window)
{
    viewer_restart();
    std::string text = help_text;
    int lines = 0;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1, lines++) {
        std::string line = text.substr(at, end - at);
        EXPECT_LE(glutBitmapLength(GLUT_BITMAP_HELVETICA_18, (const unsigned char *)line.c_str()) + 1, 640) << line;
    }
    // The last baseline at 480 - 20 - 18 (lines - 1), its descenders 5 below.
    EXPECT_GE(480 - 20 - 18 * (lines - 1) - 5, 0) << lines << " lines";
    const std::string closing = text.substr(text.rfind('\n', text.size() - 2) + 1);
    for (const char *key : {"F", "N", "+", "-", "i", "k", "W", "Home"})
        EXPECT_NE(closing.find(key), std::string::npos) << key << " in " << closing;
}

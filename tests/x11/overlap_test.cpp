// While play is on the next step is prepared on the worker thread: every
// picture of a played sequence, with keys pressed between the pictures, is
// the one the viewer draws with every step made on the main thread, and the
// -v pose messages come in the same order.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "player/input.h"
#include "player/viewer.h"
#include "player/worker.h"
#include "scene/scene.h"
#include "tests/fixture.h"
#include "write/demo_figure.h"
#include "tests/x11/viewer_fixture.h"

struct Played {
    std::vector<std::vector<uint8_t>> pictures;
    std::string out, err;
};

// One key (0: none), then that many idle calls, a picture after each.
struct Action {
    unsigned char key;
    int idles;
};

static Played play(const std::string &bed, bool single, const std::vector<Action> &actions)
{
    viewer_restart(bed);
    test_scene()->schedule.step_rate = 0.0; // -r 0: the idle callback steps, as the benchmarks play
    test_options()->one_thread = single;
    test_options()->verbose = true;
    Played played;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const Action &a : actions) {
        if (a.key) {
            keyboard(a.key, 0, 0);
            played.pictures.push_back(scene_pixels());
        }
        for (int i = 0; i < a.idles; i++) {
            idle();
            played.pictures.push_back(scene_pixels());
        }
    }
    // Play off again, and a step with nothing prepared.
    if (test_scene()->play) keyboard('p', 0, 0);
    keyboard('f', 0, 0);
    played.pictures.push_back(scene_pixels());
    played.err = testing::internal::GetCapturedStderr();
    played.out = testing::internal::GetCapturedStdout();
    test_options()->verbose = false;
    worker_stop(test_viewer()->workers);
    return played;
}

static std::string demo_bed(int triangles)
{
    static DemoCharacter dc;
    dc = DemoCharacter();
    demo_build(&dc, triangles);
    const std::string dir = fixture_dir() + "overlap" + std::to_string(triangles) + "/";
    EXPECT_EQ(system(("mkdir -p " + dir).c_str()), 0);
    EXPECT_TRUE(demo_write(dir, dc));
    return dir + "kep.bed";
}

// Play, f while playing (the prepared step shown at once), n while playing
// (the prepared step thrown away: it was made for the old motion), the
// layers and the view changed while a step is prepared, play off and f on
// their own, play on again, n right after it; steps back (F) and the
// previous motion (N) while steps are prepared, and playing on from there;
// proportions, the status line and the rate, which keep the prepared steps.
static const std::vector<Action> SEQUENCE = {
    {'p', 6}, {'f', 2}, {'f', 0}, {'n', 7}, {'s', 2}, {'x', 1}, {'m', 1}, {'m', 1}, {'b', 2}, {'p', 0},
    {'f', 0}, {'f', 0}, {'n', 0}, {'p', 0}, {'n', 3}, {'0', 4}, {'r', 1}, {'p', 0}, {'p', 9},
    {'F', 0}, {'F', 3}, {'N', 4}, {'F', 0}, {'F', 0}, {'F', 2}, {'k', 2}, {'i', 3}, {'+', 1}, {'k', 1}, {'i', 1},
};

TEST(OverlappedSteps, SamePicturesAndMessagesAsOneThread)
{
    for (int triangles : {0, 20000}) {
        SCOPED_TRACE(triangles);
        const std::string bed = demo_bed(triangles);
        const Played reference = play(bed, true, SEQUENCE);
        const Played overlapped = play(bed, false, SEQUENCE);
        EXPECT_EQ(overlapped.err, "") << "the worker's context was made";
        EXPECT_EQ(overlapped.out, reference.out);
        EXPECT_NE(reference.out.find("pose"), std::string::npos) << "the sequence reaches poses";
        ASSERT_EQ(overlapped.pictures.size(), reference.pictures.size());
        size_t changes = 0;
        for (size_t i = 0; i < reference.pictures.size(); i++) {
            EXPECT_TRUE(overlapped.pictures[i] == reference.pictures[i]) << "picture " << i;
            changes += i > 0 && reference.pictures[i] != reference.pictures[i - 1];
        }
        EXPECT_GT(changes, reference.pictures.size() / 2) << "the character moves from picture to picture";
    }
}

// --draw buffers reaches the scene the viewer draws: its options are read
// after the viewer's record is made, so the back-end is taken at the load.
TEST(DrawOption, BuffersReachTheScene)
{
    viewer_restart("", true);
    EXPECT_EQ(test_scene()->back_end, DRAW_BUFFERS);
    viewer_restart();
    EXPECT_EQ(test_scene()->back_end, DRAW_LISTS);
}

// The demo and the stress character exported and imported again: talvo_render
// draws the copy as it draws the original, pixel for pixel, at every pose of
// every motion of the demo and of the stress character, whose poses are also
// drawn at the window's size for a sample of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixture.h"
#include "tests/import/picture.h"

namespace {

std::string round_trip(const std::string &dir, const std::string &bed)
{
    CommandRun exported = command_run(std::string(TALVO_EXPORT) + " " + bed + " " + dir + "kep.glb");
    EXPECT_EQ(exported.status, 0) << exported.err;
    CommandRun imported = command_run(std::string(TALVO_IMPORT) + " " + dir + "kep.glb " + dir + "back/kep.bed");
    EXPECT_EQ(imported.status, 0) << imported.err;
    return dir + "back/kep.bed";
}

// The two characters drawn by talvo_render with these arguments: the same
// pixels, and a figure in them. The two are drawn at once (a sheet of the
// stress character takes a while), each into a picture beside its
// description; the command fails when either does.
void expect_same_pictures(const std::string &original, const std::string &copy, const std::string &args)
{
    SCOPED_TRACE(args);
    RgbImage pictures[2];
    const std::string beds[2] = {original, copy};
    std::string draw[2];
    for (int i = 0; i < 2; i++)
        draw[i] = "env -u DISPLAY " TALVO_RENDER " " + beds[i] + " -o " + beds[i] + ".png " + args;
    CommandRun drawn =
        command_run("(" + draw[0] + " & first=$!; " + draw[1] + "; second=$?; wait $first && exit $second)");
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    for (int i = 0; i < 2; i++) ASSERT_TRUE(picture_load(beds[i] + ".png", &pictures[i])) << beds[i] << ".png";
    const RgbImage &a = pictures[0], &b = pictures[1];
    ASSERT_EQ(b.width, a.width);
    ASSERT_EQ(b.height, a.height);
    PictureDifference d = picture_compare(a, b);
    size_t differing = d.differing, lit = d.lit, first = d.first;
    // The exporter records each face's place and first corner, and the
    // importer puts it back there: the viewer, which joins runs of quads
    // into strips and shows the first face drawn at a depth, then draws the
    // copy as it draws the original.
    EXPECT_EQ(differing, 0u) << differing << " of " << lit << " lit pixels differ, the first at "
                             << first % a.width << "," << first / a.width;
    EXPECT_GT(lit, a.rgb.size() / 3 / 200) << "the pictures show the figure";
}

// The stress character made in a folder of that name, exported and
// imported again; its description and the copy's.
void stress_round_trip(const std::string &name, std::string *original, std::string *copy)
{
    std::string dir = fixture_dir() + name + "/";
    ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
    ASSERT_EQ(command_run(std::string(TALVO_DEMO_CHARACTER) + " --stress 100000 " + dir + "stress").status, 0);
    *original = dir + "stress/kep.bed";
    *copy = round_trip(dir, *original);
}

} // namespace

TEST(ImportRenderRoundTrip, DemoAtEveryPoseOfEveryMotion)
{
    std::string dir = fixture_dir() + "render_demo/";
    ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
    expect_same_pictures(TALVO_DEMO_BED, round_trip(dir, TALVO_DEMO_BED), "--sheet-all");
}

TEST(ImportRenderRoundTrip, StressCharacterAtASampleOfPoses)
{
    std::string original, copy;
    stress_round_trip("render_stress", &original, &copy);
    // Each motion's first pose and one well into it, and a step between two,
    // at the viewer's window size.
    const char *const samples[] = {"-m STAND_2 --pose 0", "-m WALK --pose 5",   "-m RUN --pose 9",
                                   "-m WAVE --pose 12",   "-m JUMP --pose 8",   "-m JUMP --pose 3 --step 2"};
    for (const char *args : samples) expect_same_pictures(original, copy, args);
}

// Every pose of every motion, in the sheet's smaller cells (a quarter of a
// minute a sheet).
TEST(ImportRenderRoundTrip, StressCharacterAtEveryPoseOfEveryMotion)
{
    std::string original, copy;
    stress_round_trip("render_stress_sheet", &original, &copy);
    expect_same_pictures(original, copy, "--sheet-all");
}

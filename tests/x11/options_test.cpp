// The command line and the fixed texts.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "player/entry.h"
#include "player/options.h"

// Runs the command-line parser over a table of argument lists and compares the settings it leaves
// in globals, and its stderr text, with what each row expects. The fixture resets those globals
// before a case and puts the earlier values back afterwards, so no case sees another's settings.
// Two plain tests then pin the title, the build text and the help text to the character, trailing
// spaces included.
struct OptionsCase {
    std::vector<const char *> args;
    const char *bed;     // expected bed_path, null for none
    int steps;
    const char *motion;
    bool list, verbose, scale;
    const char *warnings; // stderr
};

class Options : public testing::TestWithParam<OptionsCase> {
protected:
    // The old values are saved before player_reset() runs, since the reset writes to the same
    // globals.
    void SetUp() override
    {
        saved_bed = bed_path;
        saved_steps = slerp_steps;
        saved_motion = motion_name;
        saved_flags[0] = list_motions, saved_flags[1] = verbose, saved_flags[2] = scale_textures;
        player_reset();
    }
    void TearDown() override
    {
        // The path in place here came from the case itself, so it is freed before the saved
        // pointer returns; cases without a path pass null, which free() ignores.
        free(bed_path);
        bed_path = saved_bed;
        slerp_steps = saved_steps;
        motion_name = saved_motion;
        list_motions = saved_flags[0], verbose = saved_flags[1], scale_textures = saved_flags[2];
    }
    char *saved_bed;
    // The flags are kept in the order list, verbose, scale, which SetUp and TearDown must share.
    int saved_steps;
    const char *saved_motion;
    bool saved_flags[3];
};

TEST_P(Options, ParseSettingsAndWarnings)
{
    const OptionsCase &c = GetParam();
    std::vector<char *> argv = {(char *)"talvo"};
    for (const char *arg : c.args) argv.push_back((char *)arg);
    // The closing null mirrors the argv main() receives and is left out of the count: no arguments
    // gives argc 1.
    argv.push_back(nullptr);

    testing::internal::CaptureStderr();
    parse_options((int)argv.size() - 1, argv.data());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warnings);

    if (c.bed) {
        // A null path ends the test body here, before the string comparison; TearDown still runs.
        ASSERT_NE(bed_path, nullptr);
        EXPECT_STREQ(bed_path, c.bed);
        // Compares addresses, not text: the row's own pointers went into argv, so a stored
        // argument would match one of them.
        for (char *arg : argv) EXPECT_NE(bed_path, arg) << "bed_path is a copy";
    } else {
        EXPECT_EQ(bed_path, nullptr);
    }
    EXPECT_EQ(slerp_steps, c.steps);
    EXPECT_STREQ(motion_name, c.motion);
    EXPECT_EQ(list_motions, c.list);
    EXPECT_EQ(verbose, c.verbose);
    EXPECT_EQ(scale_textures, c.scale);
}

// Numbers are read up to the first other character ("12x" gives 12), 0 and "abc" leave the 5
// standing, and a huge value ends at 2147483647. A word starting with a dash is not taken as a
// value, so "-i -3" warns twice. Yet "-vn" becomes the path, and after the unknown "-M", so does
// "WALK".
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Options,
    testing::Values(
        OptionsCase{{}, nullptr, 5, "root", false, false, false, ""},
        OptionsCase{{"a.bed", "-i", "12x", "-m", "WALK", "-n", "-v", "-s"}, "a.bed", 12, "WALK", true, true, true, ""},
        OptionsCase{{"-i", "0", "-i", "abc"}, nullptr, 5, "root", false, false, false, ""},
        OptionsCase{{"-i", "7", "-i", "  3"}, nullptr, 3, "root", false, false, false, ""},
        OptionsCase{{"-i", "-3"}, nullptr, 5, "root", false, false, false,
                    "no argument supplied for -i\nunknown option -3\n"},
        OptionsCase{{"x.bed", "-i"}, "x.bed", 5, "root", false, false, false, "no argument supplied for -i\n"},
        OptionsCase{{"-m", "-v"}, nullptr, 5, "root", false, true, false, "no argument supplied for -m\n"},
        OptionsCase{{"-vn", "-"}, "-vn", 5, "root", false, false, false, "unknown argument -\n"},
        OptionsCase{{"a.bed", "b.bed"}, "a.bed", 5, "root", false, false, false, "unknown argument b.bed\n"},
        OptionsCase{{"-x", "-V", "-M", "WALK"}, "WALK", 5, "root", false, false, false,
                    "unknown option -x\nunknown option -V\nunknown option -M\n"},
        OptionsCase{{"-i", "99999999999999"}, nullptr, 2147483647, "root", false, false, false, ""}));

TEST(FixedTexts, TitleAndBuildText)
{
    EXPECT_STREQ(window_title(), "TALVO Player Linux i586/GNU CC 2.91, Built Jul 20 1999 23:46:15");
    EXPECT_STREQ(build_string(), "built Jul 20 1999 23:35:48 on Linux i586 with GNU CC 2.91, Build 151");
    // EXPECT_EQ on char pointers compares addresses, so both calls must return the same one.
    EXPECT_EQ(build_string(), build_string()) << "one static buffer";
}

TEST(FixedTexts, HelpTextLines)
{
    const char *expected[] = {
        "keys: ",
        "  esc exits",
        "  0, 9 zoom out/in",
        "  arrow keys rotate",
        "  z, x rotate",
        "  m toggle shape ",
        "  s toggle skeleton ",
        "  o toggle orts",
        "  n next motion",
        "  f step motion ",
        "  p toggle play motion while idle",
        "  a toggle transparency via ALPHA_TEST (very slow in software)",
        "  b toggle texture filtering NEAREST, LINEAR",
        "  w produce screenshot sshot.tga ",
        "  h toggle help screen",
        "",
        "arguments:",
        "        [character.bed] [-i num] [-m str] [-n] [-v] [-s]",
        "        -i num slerp steps (default 5)",
        "        -m str motion name (root is universaly accepted)",
        "        -n print motion names",
        "        -v be verbose ",
        "        -s scale textures",
        "        defaults: kep.bed 5 STAND_2(scratch belly) no no no",
        "",
    };
    // Walks the text line by line: "keys: " ends at offset 6, so the next search starts at 7.
    std::string text = help_text;
    size_t at = 0;
    for (const char *line : expected) {
        size_t end = text.find('\n', at);
        // Must stop the test: npos + 1 wraps to 0 and the walk would begin again at the top.
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(text.substr(at, end - at), line);
        at = end + 1;
    }
    EXPECT_LT(at, text.size()) << "a closing paragraph follows";
    EXPECT_EQ(text.back(), '\n');
}

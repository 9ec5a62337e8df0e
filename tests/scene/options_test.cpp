// The command line and the fixed texts of the scene library.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "scene/options.h"
#include "scene/usage.h"

// Feeds command lines to parse_options and checks both the record it fills and the exact text it
// prints on stderr. A table row holds the words after the program name and the expected outcome;
// parsed turns them into an argv, captures the warnings and returns the record, which the test
// must release with options_free. The relative-folder test goes through the same helper but looks
// at the result of description_path. The remaining tests pin the window title, the build text and
// parts of the usage, so a change to that wording has to be made here as well.
struct OptionsCase {
    std::vector<const char *> args;
    const char *bed;     // expected bed_path, null for none
    // Expected slerp_steps; rows where -i gives no usable number expect 5.
    int steps;
    const char *motion;
    bool list, verbose, scale;
    // Compared as a whole, so the order of the warnings and their newlines count, and "" demands
    // silence.
    const char *warnings; // stderr
    // Rows that leave out the last two members expect these values, which makes them a check on
    // the defaults too. A row that sets frames must spell out the rate before it, as in "", 30, 3.
    double rate = 30;
    int frames = 0;
};

// The record parse_options fills from a command line, and its warnings.
static Options parsed(const std::vector<const char *> &args, std::string *warnings, std::vector<char *> *argv)
{
    *argv = {(char *)"talvo"};
    // The cast only fits the words to argv's type. They are string literals, so writing through
    // these pointers would be undefined behaviour.
    for (const char *arg : args) argv->push_back((char *)arg);
    // Ends the array with a null as main's argv does. The count passed below leaves it out: for
    // {"x.bed", "-i"} the vector holds four pointers and argc is 3.
    argv->push_back(nullptr);
    Options options;
    // Opened just before the call so that nothing else lands in the text. GoogleTest allows one
    // stderr capture at a time, so it has to be closed before the next case.
    testing::internal::CaptureStderr();
    parse_options((int)argv->size() - 1, argv->data(), &options);
    *warnings = testing::internal::GetCapturedStderr();
    return options;
}

// Carries no state; it exists so that both tables below can run the same test body.
class OptionsTable : public testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTable, ParseSettingsAndWarnings)
{
    const OptionsCase &c = GetParam();
    // Filled by parsed but kept here, because the address check below needs the very pointers the
    // parser saw.
    std::vector<char *> argv;
    std::string warnings;
    Options options = parsed(c.args, &warnings, &argv);
    EXPECT_EQ(warnings, c.warnings);

    if (c.bed) {
        // Stops the row on null, since argv ends in a null pointer that a null bed_path would
        // match in the loop below.
        ASSERT_NE(options.bed_path, nullptr);
        EXPECT_STREQ(options.bed_path, c.bed);
        // Compares addresses, not characters; the text was checked on the line before.
        for (char *arg : argv) EXPECT_NE(options.bed_path, arg) << "bed_path is a copy";
    } else {
        EXPECT_EQ(options.bed_path, nullptr);
    }
    EXPECT_EQ(options.slerp_steps, c.steps);
    EXPECT_STREQ(options.motion_name, c.motion);
    EXPECT_EQ(options.list_motions, c.list);
    EXPECT_EQ(options.verbose, c.verbose);
    EXPECT_EQ(options.scale_textures, c.scale);
    // Exact comparison is fine here because 30, 12.5 and 0 have exact binary values.
    EXPECT_EQ(options.step_rate, c.rate);
    EXPECT_EQ(options.frame_limit, c.frames);
    options_free(&options);
}

// The rows fix how words are split. -i reads leading digits (12x gives 12), skips blanks, clamps a
// huge number to 2147483647, ignores 0 and abc without a warning, and the last good value wins. A
// word such as -3 is not taken as its value: -i reports a missing argument and -3 is then reported
// as an unknown option. -vn is not split into flags but becomes the description, so the lone dash
// after it is one argument too many. Unknown options take no value, which is why WALK after -M
// ends up as bed_path.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, OptionsTable,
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

// The options added to the viewer's original command line, and -m: a missing value, a
// word that is no number (not consumed: it is the next argument), a number
// out of range (consumed, warned) and a good one. -i and -m take the next
// word whatever it is.
INSTANTIATE_TEST_SUITE_P(
    Values, OptionsTable,
    testing::Values(
        OptionsCase{{"-r"}, nullptr, 5, "root", false, false, false, "no argument supplied for -r\n"},
        OptionsCase{{"-r", "x.bed"}, "x.bed", 5, "root", false, false, false,
                    "-r wants 0 or 0.0625 to 1000 steps a second, not x.bed\n"},
        OptionsCase{{"-r", "12.5x", "-v"}, "12.5x", 5, "root", false, true, false,
                    "-r wants 0 or 0.0625 to 1000 steps a second, not 12.5x\n"},
        OptionsCase{{"-r", "5000", "a.bed"}, "a.bed", 5, "root", false, false, false,
                    "-r wants 0 or 0.0625 to 1000 steps a second, not 5000\n"},
        OptionsCase{{"-r", "0.01"}, nullptr, 5, "root", false, false, false,
                    "-r wants 0 or 0.0625 to 1000 steps a second, not 0.01\n"},
        OptionsCase{{"-r", "0"}, nullptr, 5, "root", false, false, false, "", 0},
        OptionsCase{{"-r", "12.5"}, nullptr, 5, "root", false, false, false, "", 12.5},
        OptionsCase{{"--frames"}, nullptr, 5, "root", false, false, false, "no argument supplied for --frames\n"},
        OptionsCase{{"--frames", "x.bed"}, "x.bed", 5, "root", false, false, false,
                    "--frames wants a number of pictures from 1 to 2147483647, not x.bed\n"},
        OptionsCase{{"--frames", "0", "a.bed"}, "a.bed", 5, "root", false, false, false,
                    "--frames wants a number of pictures from 1 to 2147483647, not 0\n"},
        OptionsCase{{"--frames", "2.5"}, nullptr, 5, "root", false, false, false,
                    "--frames wants a number of pictures from 1 to 2147483647, not 2.5\n"},
        OptionsCase{{"--frames", "99999999999"}, nullptr, 5, "root", false, false, false,
                    "--frames wants a number of pictures from 1 to 2147483647, not 99999999999\n"},
        OptionsCase{{"--frames", "3"}, nullptr, 5, "root", false, false, false, "", 30, 3},
        OptionsCase{{"-m", "x.bed"}, nullptr, 5, "x.bed", false, false, false, ""},
        OptionsCase{{"-i", "x.bed"}, nullptr, 5, "root", false, false, false, ""},
        OptionsCase{{"-i", "100000"}, nullptr, 100000, "root", false, false, false, ""}));

// --from: a relative description is taken from its folder, wherever the
// option stands; a whole path and the default are left as they are.
TEST(OptionsFrom, TakesARelativeDescriptionFromTheFolder)
{
    // The second row puts --from last, so the folder must still reach a path read earlier. In the
    // last row -v is refused as a folder, so a.bed stays relative.
    const struct {
        std::vector<const char *> args;
        const char *bed; // null: none named, description_path gives kep.bed
        const char *warnings;
    } cases[] = {
        {{"--from", "/home/u", "c/kep.bed"}, "/home/u/c/kep.bed", ""},
        {{"c/kep.bed", "-m", "WAVE", "--from", "/home/u"}, "/home/u/c/kep.bed", ""},
        {{"--from", "/home/u", "/data/a.bed"}, "/data/a.bed", ""},
        {{"--from", "/home/u"}, nullptr, ""},
        {{"--from"}, nullptr, "no argument supplied for --from\n"},
        {{"--from", "-v", "a.bed"}, "a.bed", "no argument supplied for --from\n"},
    };
    for (const auto &c : cases) {
        std::vector<char *> argv;
        std::string warnings;
        Options options = parsed(c.args, &warnings, &argv);
        EXPECT_EQ(warnings, c.warnings) << c.args.size();
        // With only --from /home/u given, the answer must be plain kep.bed, not /home/u/kep.bed.
        EXPECT_STREQ(description_path(&options), c.bed ? c.bed : "kep.bed");
        // Tells a default from a named file, which description_path alone cannot do: bed_path must
        // stay null when no description was given.
        EXPECT_EQ(options.bed_path == nullptr, c.bed == nullptr);
        options_free(&options);
    }
}

// The expected texts are literals, so neither can be built from the compiler's current date and
// time. Their times differ, so one shared time string would not serve both.
TEST(FixedTexts, TitleAndBuildText)
{
    char title[128], build[128];
    window_title(title, sizeof title);
    build_string(build, sizeof build);
    EXPECT_STREQ(title, "TALVO Player Linux i586/GNU CC 2.91, Built Jul 20 1999 23:46:15");
    EXPECT_STREQ(build, "built Jul 20 1999 23:35:48 on Linux i586 with GNU CC 2.91, Build 151");
}

// The usage's keys, one line per group of the key table, as the viewer has
// always printed them.
TEST(FixedTexts, UsageListsTheKeyTableInItsGroups)
{
    testing::internal::CaptureStdout();
    print_usage();
    const std::string usage = testing::internal::GetCapturedStdout();
    // The leading newline ties "keys:" to the start of a line, and the closing "mouse:" ties down
    // the end of the list, so a key line added, dropped or moved fails the test.
    const std::string keys = "\nkeys:\n"
                             "  Esc, q         quit\n"
                             "  0, 9           zoom in, zoom out\n"
                             "  arrow keys     turn the figure within the screen (left, right) or tilt it\n"
                             "  z, x           turn the figure about the vertical axis\n"
                             "  Home           back to the start-up view\n"
                             "  k              keep the figure's proportions, or fill the window\n"
                             "  m, s, o        show or hide the shape, the skeleton, the axes\n"
                             "  f, F           one step forward, one step back\n"
                             "  p              play or stop\n"
                             "  +, -           play twice as fast, half as fast\n"
                             "  n, N           next motion, previous motion\n"
                             "  a              alpha test on or off (transparent texels dropped)\n"
                             "  b              texture filtering nearest or linear\n"
                             "  w, W           save the window as sshot.tga, as the next talvo-NNNN.png\n"
                             "  i              show or hide the status line\n"
                             "  h              show or hide the help text\n"
                             "  v              print the build text\n"
                             "  r              redraw\n"
                             "\n"
                             "mouse:\n";
    // Searches anywhere in the output, leaving the text before the keys and after the mouse
    // heading open.
    EXPECT_NE(usage.find(keys), std::string::npos) << usage;
    // rfind with position 0 can match only at the very start, so this is a prefix test; the rest
    // of the synopsis after [-r num] is not checked.
    EXPECT_EQ(usage.rfind("usage: talvo [character.bed] [-i num] [-m str] [-n] [-v] [-s] [-r num]", 0), 0u) << usage;
}

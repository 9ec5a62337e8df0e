// talvo_render's own refusals as a user meets them: one line naming what is
// wrong (the file at fault first where there is one), the usage after it
// for a wrong command line, status 2, and the folder as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/fixture.h"
#include "tests/render/render_run.h"

static std::string listing(const std::string &dir)
{
    return command_output("ls -A " + dir);
}

static std::string repeated(const std::string &item, size_t count)
{
    std::string list;
    for (size_t i = 0; i < count; i++) list += (i ? "," : "") + item;
    return list;
}

// A wrong command line: exactly the line and the usage --help prints.
TEST(Refusal, CommandLineIsOneLineAndTheUsage)
{
    std::string dir = test_dir();
    std::string usage = render(dir, "--help").out;
    ASSERT_EQ(usage.rfind("usage: talvo_render", 0), 0u);
    // The list options copy their value into a buffer of 256 bytes (--keys
    // 4096): a value that does not fit is refused whole, not cut short.
    // Each of these would be taken if it were one byte shorter.
    std::string long_layers = repeated("shape", 42) + ",axes", long_turn = "x=" + std::string(251, '0') + "100";
    std::string long_keys(4096, 'f');
    struct Case {
        std::string args, line;
    } cases[] = {
        {"-o out.png", "no character named"},
        {"other.bed", "no output named (-o FILE)"},
        {"other.bed -o out.png -m", "-m needs a value"},
        {"other.bed -o out.png --size", "--size needs a value"},
        {"other.bed -o out.png --size 16385x10", "bad value for --size: 16385x10"},
        {"other.bed -o out.png --size 10x", "bad value for --size: 10x"},
        {"other.bed -o out.png --size " + std::string(40, '1') + "x1", "bad value for --size: " + std::string(40, '1') + "x1"},
        {"other.bed -o out.png -r 1001", "bad value for -r: 1001"},
        {"other.bed -o out.png --time -1", "bad value for --time: -1"},
        {"other.bed -o out.png --pose 65536", "bad value for --pose: 65536"},
        {"other.bed -o out.png --columns 0", "bad value for --columns: 0"},
        {"other.bed -o out.png --turntable=0", "bad value for --turntable: 0"},
        {"other.bed -o out.png --zoom 1001", "bad value for --zoom: 1001"},
        {"other.bed -o out.png --pan 65537,0", "bad value for --pan: 65537,0"},
        {"other.bed -o out.png --background '#12345'", "bad value for --background: #12345"},
        {"other.bed -o out.png --layers ''", "bad value for --layers: "},
        {"other.bed -o out.png --layers " + long_layers, "bad value for --layers: " + long_layers},
        {"other.bed -o out.png --turn ''", "bad value for --turn: "},
        {"other.bed -o out.png --turn " + long_turn, "bad value for --turn: " + long_turn},
        {"other.bed -o out.png --turn x=36001", "bad value for --turn: x=36001"},
        {"other.bed -o out.png --turn x10", "bad value for --turn: x10"},
        {"other.bed -o out.png --keys " + long_keys, "bad value for --keys: " + long_keys},
        {"other.bed -o out.png --keys w", "bad value for --keys: w"},
        {"other.bed -o out.png --sheet-all --turntable", "--turntable with another of --sheet, --sheet-all, --animate, --turntable"},
        {"other.bed -o out.png --pose 1 --time 2", "at most one of --frame, --pose and --time"},
        {"other.bed -o out.png --pose 1 -i 2 --step 2", "bad value for --step (not below the slerp steps of -i): 2"},
        {"other.bed --turntable -o out.GIF", "bad value for -o: out.GIF (an animation is written as .gif)"},
        {"other.bed --animate -o .gi", "bad value for -o: .gi (an animation is written as .gif)"},
        {"--thumbnail 0 other.bed out.png", "bad value for --thumbnail: 0"},
        {"--thumbnail 4097 other.bed out.png", "bad value for --thumbnail: 4097"},
        {"--as-viewer", "--as-viewer needs the output"},
    };
    std::string before = listing(dir);
    for (const Case &c : cases) {
        Outcome run = render(dir, c.args);
        EXPECT_EQ(run.status, 2) << c.args;
        EXPECT_EQ(run.out, "") << c.args;
        size_t end = run.err.find('\n');
        EXPECT_EQ(run.err.substr(0, end), "talvo_render: " + c.line) << c.args;
        EXPECT_TRUE(end != std::string::npos && run.err.compare(end + 1, std::string::npos, usage) == 0)
            << c.args << ": not the line and the usage";
        EXPECT_EQ(listing(dir), before) << c.args;
    }
}

// Values just inside the same bounds are taken.
TEST(Refusal, ValuesAtTheBoundsAreTaken)
{
    std::string dir = test_dir();
    for (const std::string &args :
         {"--layers " + repeated("shape", 41) + ",axes,axes", "--turn x=" + std::string(251, '0') + "10",
          "--keys " + std::string(4095, 'r'), std::string("--turn x=36000 --zoom -1000 --pan 65536,-65536"),
          std::string("--size 1x1 -r 1000 --pose 2 --step 4")}) {
        Outcome run = render(dir, "other.bed -o out.png " + args);
        EXPECT_EQ(run.status, 0) << args.substr(0, 80) << "\n" << run.err.substr(0, 200);
        EXPECT_EQ(run.err, "") << args.substr(0, 80);
    }
}

// Refusals past the command line name the file at fault and are not
// followed by the usage.
TEST(Refusal, FilesAreNamedFirstAndNothingIsLeft)
{
    std::string dir = test_dir();
    mkdir((dir + "taken.png").c_str(), 0700); // rename cannot replace a folder
    mkdir((dir + "folder").c_str(), 0700);
    struct Case {
        std::string args, err;
    } cases[] = {
        {"other.bed -o missing/out.png", "talvo_render: missing/out.png: can't write: No such file or directory\n"},
        {"other.bed -o taken.png", "talvo_render: taken.png: can't write: Is a directory\n"},
        {"other.bed -o folder/", "talvo_render: folder/: can't write: no file name\n"},
        {"other.bed -o out.png --pose 3", "talvo_render: other.bed: motion WAVE has 3 poses: no pose 3\n"},
        {"other.bed -m STAND_2 -o out.png --pose 2 --step 1", "talvo_render: other.bed: motion STAND_2 has 2 poses: no pose 2\n"},
        // 5 cells of 4000 x 4000 pixels: more than a sheet may hold.
        {"other.bed --sheet-all --size 4000x4000 -o out.png",
         "talvo_render: other.bed: a contact sheet of 80000000 pixels is too large\n"},
    };
    for (const Case &c : cases) {
        std::string before = listing(dir);
        Outcome run = render(dir, c.args);
        EXPECT_EQ(run.status, 2) << c.args;
        EXPECT_EQ(run.out, "") << c.args;
        EXPECT_EQ(run.err, c.err) << c.args;
        EXPECT_EQ(listing(dir), before) << c.args;
    }
}

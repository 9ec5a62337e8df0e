// talvo_render on its own: sheets, animations, thumbnails, views, bad
// input, the command line and the install.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "tests/render/render_run.h"

// The checks are EXPECT because ASSERT needs a function returning void; after a failure the caller
// still goes on with whatever was loaded. The pixels are in memory on return, so the next call may
// write over the same out.png.
static Image picture(const std::string &dir, const std::string &args, const std::string &name = "out.png")
{
    Image image;
    Outcome run = render(dir, args + " -o " + name);
    EXPECT_EQ(run.status, 0) << args << "\n" << run.err;
    EXPECT_TRUE(png_load(dir + name, &image)) << args;
    return image;
}

// Files of the folder whose name starts with prefix.
static std::vector<std::string> files_starting(const std::string &dir, const std::string &prefix)
{
    // Names beginning with a dot are listed too, which is how the temporary files are looked for.
    // A name shorter than the prefix compares unequal.
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// A cell of the sheet is the single picture of that pose, the label apart.
TEST(Sheet, CellsAreThePosesOfTheMotionLabelled)
{
    std::string dir = test_dir();
    // --zoom 0: a view option, so the cells keep the single pictures' view.
    Image sheet = picture(dir, "other.bed --sheet --size 160x120 --columns 2 --zoom 0", "sheet.png");
    ASSERT_EQ(sheet.width, 320);
    ASSERT_EQ(sheet.height, 240); // WAVE: 3 poses in 2 rows
    // The label takes the top 12 rows of a cell, which the single picture fills with its own
    // pixels; they are left out of the comparison on both sides.
    const int label = 12;
    for (int pose = 0; pose < 3; pose++) {
        Image single = picture(dir, "other.bed --size 160x120 --pose " + std::to_string(pose));
        // Cells fill row by row: pose 2 is in column 0 of row 1, at (0, 120).
        int x0 = (pose % 2) * 160, y0 = (pose / 2) * 120;
        EXPECT_EQ(rgb_differences(sheet, single, x0, y0 + label, 0, label, 160, 120 - label), 0) << "pose " << pose;
        // Counts white pixels in the left half of the label strip, 80 x 12, taking red and blue at
        // 255 as white. More than 20 shows that something was written, not that the words are
        // right.
        long white = 0;
        for (int y = y0; y < y0 + label; y++)
            for (int x = x0; x < x0 + 80; x++) white += sheet.at(x, y)[0] == 255 && sheet.at(x, y)[2] == 255;
        EXPECT_GT(white, 20) << "label of pose " << pose;
    }
    // The empty fourth cell stays black.
    EXPECT_EQ(rgb_differences(sheet, Image{320, 240, std::vector<uint8_t>(320 * 240 * 4, 0)}, 160, 120, 160, 120, 160,
                              120),
              0);
}

TEST(Sheet, EveryMotionOneAfterAnother)
{
    std::string dir = test_dir();
    // Cells 0 to 2 are WAVE and 3 to 4 STAND_2, so pose 1 of each is in cell 1, at x = 100, and in
    // cell 4, at x = 400. Below the 12 label rows 68 of the 80 are compared.
    Image sheet = picture(dir, "other.bed --sheet-all --size 100x80 --columns 5 --zoom 0", "sheet.png");
    EXPECT_EQ(sheet.width, 500); // in list order WAVE of 3 poses, STAND_2 of 2: 5 cells
    EXPECT_EQ(sheet.height, 80);
    Image wave1 = picture(dir, "other.bed -m WAVE --size 100x80 --pose 1");
    EXPECT_EQ(rgb_differences(sheet, wave1, 100, 12, 0, 12, 100, 68), 0);
    Image stand1 = picture(dir, "other.bed -m STAND_2 --size 100x80 --pose 1");
    EXPECT_EQ(rgb_differences(sheet, stand1, 400, 12, 0, 12, 100, 68), 0);
}

// One cycle from pose 0 round to pose 0 at the playback rate, the frames
// those of single pictures, played for ever.
TEST(Animation, OneCycleOfTheMotionAtThePlaybackRate)
{
    std::string dir = test_dir();
    Outcome run = render(dir, "other.bed --animate --size 160x120 -r 30 --zoom 0 -o wave.gif");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Image> frames;
    std::vector<int> delays;
    ASSERT_TRUE(gif_load(dir + "wave.gif", &frames, &delays));
    ASSERT_EQ(frames.size(), 15u); // 3 poses of 5 steps
    // GIF delays are whole centiseconds, and 50 / 15 is not whole, so single delays must vary;
    // what has to hold is their sum, half a second.
    int total = 0;
    for (int d : delays) total += d;
    EXPECT_EQ(total, 50); // 15 steps at 30 a second
    EXPECT_EQ(gif_loop_count(dir + "wave.gif"), 0);
    // Pose 0 is reached at step 5, so the cycle runs from step 6 to step 20. Its first frame is
    // one step past pose 0, and its last, 5 + 15, is pose 0 again, which lets the loop close
    // without showing that pose twice.
    EXPECT_EQ(rgb_differences(frames[0], picture(dir, "other.bed --size 160x120 --frame 6")), 0);
    EXPECT_EQ(rgb_differences(frames[14], picture(dir, "other.bed --size 160x120 --pose 0")), 0);
}

TEST(Animation, TurntableTurnsAsTheKeyX)
{
    std::string dir = test_dir();
    Outcome run = render(dir, "other.bed --turntable=36 --size 160x120 --zoom 0 -o turn.gif");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Image> frames;
    std::vector<int> delays;
    ASSERT_TRUE(gif_load(dir + "turn.gif", &frames, &delays));
    ASSERT_EQ(frames.size(), 36u);
    EXPECT_EQ(gif_loop_count(dir + "turn.gif"), 0);
    // Frame 0 is not yet turned, so frame 3 has had three turns; with 36 frames each one is as
    // large as a press of x.
    EXPECT_EQ(rgb_differences(frames[3], picture(dir, "other.bed --size 160x120 --keys xxx")), 0);
    // Without this a turntable that stood still, together with a dead key x, would pass.
    EXPECT_GT(rgb_differences(frames[3], frames[0]), 100);
}

// Each 4 x 4 block of a picture one pixel: colours weighed by alpha.
static Image quarter(const Image &big)
{
    // Builds the expected thumbnail apart from the renderer's own code. Sizes are divided whole,
    // so columns or rows beyond a multiple of 4 are dropped.
    Image small;
    small.width = big.width / 4;
    small.height = big.height / 4;
    for (int y = 0; y < small.height; y++)
        for (int x = 0; x < small.width; x++) {
            // The unweighted sums serve a block that is wholly transparent, where the sum of alpha
            // is 0 and cannot divide.
            unsigned sum[4] = {0, 0, 0, 0}, plain[3] = {0, 0, 0};
            for (int j = 0; j < 16; j++) {
                // j goes through the block row by row: 6 is column 2 of row 1.
                const uint8_t *p = big.at(x * 4 + j % 4, y * 4 + j / 4);
                for (int c = 0; c < 3; c++) sum[c] += p[c] * p[3], plain[c] += p[c];
                sum[3] += p[3];
            }
            // Adding half the divisor rounds to nearest. With four opaque pixels of red 200 and
            // twelve clear ones, red is (204000 + 510) / 1020 = 200 and alpha (1020 + 8) / 16 =
            // 64: the edge keeps its colour and only its coverage falls.
            for (int c = 0; c < 3; c++)
                small.rgba.push_back((uint8_t)(sum[3] ? (sum[c] + sum[3] / 2) / sum[3] : (plain[c] + 8) / 16));
            small.rgba.push_back((uint8_t)((sum[3] + 8) / 16));
        }
    return small;
}

TEST(Thumbnail, SquareTransparentFirstPoseWithProportions)
{
    std::string dir = test_dir();
    Outcome run = render(dir, "--thumbnail 64 other.bed thumb.png");
    ASSERT_EQ(run.status, 0) << run.err;
    Image thumb;
    ASSERT_TRUE(png_load(dir + "thumb.png", &thumb));
    ASSERT_EQ(thumb.width, 64);
    ASSERT_EQ(thumb.height, 64);
    EXPECT_EQ(thumb.at(0, 0)[3], 0);
    // Framed as an animation of that one picture frames it, drawn four
    // times as large each way and each 4 x 4 block averaged by coverage.
    run = render(dir, "other.bed --size 256x256 --background transparent --pose 0 --turntable=1 -o same.gif");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Image> frames;
    std::vector<int> delays;
    ASSERT_TRUE(gif_load(dir + "same.gif", &frames, &delays));
    ASSERT_EQ(frames.size(), 1u);
    // Compares alpha as well, which rgb_differences would pass over. A GIF pixel is either opaque
    // or clear, so partial alpha here can come only from the averaging.
    EXPECT_EQ(thumb.rgba, quarter(frames[0]).rgba);
    // Anti-aliased: the figure's edge has partly covered pixels.
    long partial = 0;
    // Alpha is the fourth byte of each pixel, hence the start at 3.
    for (size_t i = 3; i < thumb.rgba.size(); i += 4) partial += thumb.rgba[i] > 0 && thumb.rgba[i] < 255;
    EXPECT_GT(partial, 20);
}

// The shape file alone is framed as its character is, whose first pose of
// the default motion leaves every limb at rest: the same picture.
TEST(Thumbnail, AShapeFileIsFramedAsItsCharacterAtRest)
{
    std::string dir = test_dir();
    // 64 and 37 give an even and an odd size; in the odd one the middle falls inside a pixel
    // instead of between two.
    for (const char *size : {"64", "37"}) {
        SCOPED_TRACE(size);
        Outcome run = render(dir, std::string("--thumbnail ") + size + " tester.real shape.png");
        ASSERT_EQ(run.status, 0) << run.err;
        run = render(dir, std::string("--thumbnail ") + size + " other.bed character.png");
        ASSERT_EQ(run.status, 0) << run.err;
        Image shape, character;
        ASSERT_TRUE(png_load(dir + "shape.png", &shape));
        ASSERT_TRUE(png_load(dir + "character.png", &character));
        // The loop below indexes both pictures by the size of the first, so different sizes must
        // stop the test here.
        ASSERT_EQ(shape.width, character.width);
        long differ = 0;
        // All four bytes count, so a difference in transparency alone is found too.
        for (size_t i = 0; i < shape.rgba.size(); i += 4) differ += memcmp(&shape.rgba[i], &character.rgba[i], 4) != 0;
        EXPECT_EQ(differ, 0);
    }
}

// With proportions kept a wide picture shows the square view in its middle.
TEST(View, KeptProportionsCentreTheSquareView)
{
    std::string dir = test_dir();
    Image wide = picture(dir, "other.bed --size 320x160 -k --frame 3");
    Image square = picture(dir, "other.bed --size 160x160 -k --frame 3");
    // The square sits (320 - 160) / 2 = 80 pixels from the left. Fewer than 20 differing pixels
    // are let pass, as the two are separate drawings at different widths.
    EXPECT_LT(rgb_differences(wide, square, 80, 0, 0, 0, 160, 160), 20);
    // Copied for its size alone; the pixels are cleared next. It stands for the empty left margin,
    // 80 pixels wide.
    Image black(square);
    std::fill(black.rgba.begin(), black.rgba.end(), 0);
    EXPECT_EQ(rgb_differences(wide, black, 0, 0, 0, 0, 80, 160), 0);
    Image stretched = picture(dir, "other.bed --size 320x160 --frame 3");
    // Without -k the view is stretched over the whole width; if the two agreed, the option would
    // have had no effect.
    EXPECT_GT(rgb_differences(wide, stretched), 100);
}

TEST(View, BackgroundColourAndTransparency)
{
    std::string dir = test_dir();
    // The colour is three pairs of hex digits, red first, without a leading sign.
    Image blue = picture(dir, "other.bed --background 203040");
    EXPECT_EQ(blue.at(0, 0)[0], 0x20);
    EXPECT_EQ(blue.at(0, 0)[1], 0x30);
    EXPECT_EQ(blue.at(0, 0)[2], 0x40);
    Image clear = picture(dir, "other.bed --background transparent");
    EXPECT_EQ(clear.at(0, 0)[3], 0);
    EXPECT_EQ(clear.at(300, 200)[3], 255); // the body
}

struct BadCase {
    // Goes through the shell, so quotes inside it hold one argument together, as in --keys "f
    // Hom".
    const char *args;
    // What the error line begins with after the program's name; it may stop short of the full
    // line, as "at most one of" does.
    const char *message;
};

// Adds nothing to the gtest base but a name and the parameter type.
class BadOption : public testing::TestWithParam<BadCase> {};

TEST_P(BadOption, OneLineAndUsageStatus2)
{
    std::string dir = test_dir();
    Outcome run = render(dir, GetParam().args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // Found at position 0, so nothing may be printed ahead of the message.
    EXPECT_EQ(run.err.find(std::string("talvo_render: ") + GetParam().message), 0u) << run.err;
    // The newline in front makes the usage start a line of its own after the message.
    EXPECT_NE(run.err.find("\nusage: talvo_render character.bed -o out.png"), std::string::npos) << run.err;
    // Many of the cases name out.png: the options must be refused before any output is begun.
    EXPECT_TRUE(files_starting(dir, "out").empty());
}

// Besides malformed values there are well-formed options that clash or lack a partner: --frame
// with --pose, --step without --pose, --sheet with --animate. --animate refuses out.png through
// -o, since an animation needs another kind of file, and --step 6 goes past the 5 steps between
// poses.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, BadOption,
    testing::Values(BadCase{"-o out.png", "no character named"}, BadCase{"other.bed", "no output named"},
                    BadCase{"other.bed extra.bed -o out.png", "unknown argument extra.bed"},
                    BadCase{"other.bed -o out.png --bogus", "unknown option --bogus"},
                    BadCase{"other.bed -o out.png -q", "unknown option -q"},
                    BadCase{"other.bed -o", "-o needs a value"},
                    BadCase{"other.bed -o out.png --size 0x10", "bad value for --size: 0x10"},
                    BadCase{"other.bed -o out.png --size 640", "bad value for --size: 640"},
                    BadCase{"other.bed -o out.png --size 99999x10", "bad value for --size"},
                    BadCase{"other.bed -o out.png -i 0", "bad value for -i: 0"},
                    BadCase{"other.bed -o out.png -i 5x", "bad value for -i: 5x"},
                    BadCase{"other.bed -o out.png --frame -1", "bad value for --frame: -1"},
                    BadCase{"other.bed -o out.png --turn w=10", "bad value for --turn: w=10"},
                    BadCase{"other.bed -o out.png --turn x=ten", "bad value for --turn: x=ten"},
                    BadCase{"other.bed -o out.png --zoom 1.5", "bad value for --zoom: 1.5"},
                    BadCase{"other.bed -o out.png --keys fq", "bad value for --keys: fq"},
                    BadCase{"other.bed -o out.png --keys \"f Hom\"", "bad value for --keys: f Hom"},
                    BadCase{"other.bed -o out.png --pan 10", "bad value for --pan: 10"},
                    BadCase{"other.bed -o out.png --pan 10,2.5", "bad value for --pan: 10,2.5"},
                    BadCase{"other.bed -o out.png --layers shape,hair", "bad value for --layers: shape,hair"},
                    BadCase{"other.bed -o out.png --filter cubic", "bad value for --filter: cubic"},
                    BadCase{"other.bed -o out.png --background red", "bad value for --background: red"},
                    BadCase{"other.bed -o out.png -r 0.0624", "bad value for -r: 0.0624"},
                    BadCase{"other.bed -o out.png --frame 2 --pose 1", "at most one of"},
                    BadCase{"other.bed -o out.png --step 2", "--step needs --pose"},
                    BadCase{"other.bed -o out.png --pose 1 --step 6", "bad value for --step"},
                    BadCase{"other.bed -o out.png --sheet --animate", "--animate with another"},
                    BadCase{"other.bed -o out.png --animate", "bad value for -o: out.png"},
                    BadCase{"--thumbnail 64 other.bed", "--thumbnail needs"},
                    BadCase{"--thumbnail big other.bed out.png", "bad value for --thumbnail: big"}));

// A file manager runs the thumbnailer and keeps what it prints: every mode
// that succeeds prints nothing at all.
TEST(Quiet, NothingOnStdoutOrStderrInAnyMode)
{
    std::string dir = test_dir();
    // The modes share one folder and write to different names. The escaped quotes around the keys
    // reach the shell, which passes them on as a single argument.
    for (const char *args : {"--thumbnail 64 other.bed thumb.png", "other.bed --sheet --size 80x60 -o sheet.png",
                             "other.bed --pose 1 -o pose.png", "other.bed --animate --size 80x60 -o wave.gif",
                             "other.bed --status --pose 1 -o status.png", "other.bed --keys \"f f n F Home\" -o keys.png",
                             "--as-viewer viewer.png other.bed -m WAVE"}) {
        Outcome run = render(dir, args);
        EXPECT_EQ(run.status, 0) << args;
        EXPECT_EQ(run.out, "") << args;
        EXPECT_EQ(run.err, "") << args;
    }
}

TEST(CommandLine, HelpAndVersion)
{
    std::string dir = test_dir();
    // Help that was asked for goes to standard output with status 0, while the same usage after a
    // bad option goes to standard error with status 2.
    Outcome help = render(dir, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.find("usage: talvo_render character.bed -o out.png"), 0u);
    // The keys --keys takes, as the viewer's key table gives them.
    EXPECT_NE(help.out.find("  --keys KEYS            the viewer's keys in order: 0 9 a b f F i k m n N o r s x z and\n"
                            "                         the words Left Right Up Down Home, separated by spaces or commas\n"),
              std::string::npos)
        << help.out;
    EXPECT_EQ(help.err, "");
    Outcome version = render(dir, "--version");
    EXPECT_EQ(version.status, 0);
    // Compared whole, so the version line must be the entire output.
    EXPECT_EQ(version.out, std::string("talvo_render ") + TALVO_VERSION + "\n");
}

// A damaged character gives the viewer's own report and status, and no
// picture; so does a pose the motion does not have.
TEST(BadInput, DamagedCharacterGivesTheViewersReport)
{
    std::string dir = test_dir();
    // Read completely before the file is opened for writing, which empties it; then all but the
    // last 3 bytes are put back.
    std::string skin = read_text(dir + "tester.skin");
    FILE *file = fopen((dir + "tester.skin").c_str(), "wb");
    fwrite(skin.data(), 1, skin.size() - 3, file);
    fclose(file);
    // The viewer runs without DISPLAY as well. It has to find the damage before it needs a
    // display, or its message would be about the display and differ from the renderer's.
    Outcome viewer = run_in(dir, std::string("env -u DISPLAY ") + TALVO_BINARY + " other.bed");
    Outcome run = render(dir, "other.bed -o out.png");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(viewer.status, 2);
    EXPECT_FALSE(run.err.empty());
    // The two reports must agree byte for byte, so a wording changed in one program has to change
    // in the other.
    EXPECT_EQ(run.err, viewer.err);
    EXPECT_TRUE(files_starting(dir, "out").empty());
    // The temporary name begins with a dot before the output's name, so the prefix out would not
    // find it.
    EXPECT_TRUE(files_starting(dir, ".out").empty());

    Outcome missing = render(dir, "nothing.bed -o out.png");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, run_in(dir, std::string("env -u DISPLAY ") + TALVO_BINARY + " nothing.bed").err);
}

TEST(BadInput, PoseOutsideTheMotion)
{
    std::string dir = test_dir();
    // Poses count from 0: WAVE has 0 to 2, and 3 is the first one outside. The number is well
    // formed and can be judged only once the character is loaded, so the error has status 2 but no
    // usage text, unlike a bad option.
    Outcome run = render(dir, "other.bed -o out.png --pose 3");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "talvo_render: other.bed: motion WAVE has 3 poses: no pose 3\n");
    EXPECT_TRUE(files_starting(dir, "out").empty());
}

// The output is written under a temporary name and renamed: a path that
// cannot be written gives one line naming it, and nothing is left behind,
// neither a partial file nor the temporary one.
TEST(BadInput, UnwritableOutputLeavesNothing)
{
    std::string dir = test_dir();
    // The message must name the path as it was given, not the temporary name or a full path.
    Outcome no_folder = render(dir, "other.bed -o missing/out.png");
    EXPECT_EQ(no_folder.status, 2);
    EXPECT_EQ(no_folder.err, "talvo_render: missing/out.png: can't write: No such file or directory\n");

    mkdir((dir + "taken.png").c_str(), 0700); // rename cannot replace a folder
    Outcome folder = render(dir, "other.bed -o taken.png");
    EXPECT_EQ(folder.status, 2);
    // The system's reason after the colon is left unchecked; the count of newlines below holds the
    // whole report to one line.
    EXPECT_EQ(folder.err.find("talvo_render: taken.png: can't write: "), 0u) << folder.err;
    EXPECT_EQ(std::count(folder.err.begin(), folder.err.end(), '\n'), 1);
    EXPECT_TRUE(files_starting(dir, ".taken").empty());

    // An existing picture is replaced whole.
    Image first = picture(dir, "other.bed --size 50x40", "same.png");
    Image second = picture(dir, "other.bed --size 60x30", "same.png");
    EXPECT_EQ(second.width, 60);
    struct stat st;
    ASSERT_EQ(stat((dir + "same.png").c_str(), &st), 0);
    // The picture must get the permissions of an ordinarily created file, not narrower ones kept
    // from a temporary file: with a umask of 022 that is 0644. The umask can be read only by
    // setting it, so it is put back at once.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~[] { mode_t m = umask(0); umask(m); return m; }());
}

TEST(Install, ThumbnailerAndMimeType)
{
    std::string dir = test_dir();
    // Installs the render component alone, under a prefix inside the test's folder, so the
    // system's own directories are not touched.
    Outcome run = run_in(dir, std::string("cmake --install ") + BUILD_DIR + " --component render --prefix " + dir + "prefix");
    ASSERT_EQ(run.status, 0) << run.err;
    std::string entry = read_text(dir + "prefix/share/thumbnailers/talvo.thumbnailer");
    // The desktop replaces %s by the size, %i by the input and %o by the output, the order in
    // which --thumbnail takes them. A missing file reads as empty text and fails here too.
    EXPECT_NE(entry.find("Exec=talvo_render --thumbnail %s %i %o\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=application/x-talvo-character;"), std::string::npos);
    std::string mime = read_text(dir + "prefix/share/mime/packages/talvo-bed.xml");
    // The type must be spelled as in the thumbnailer entry, or the desktop would not connect *.bed
    // files with it.
    EXPECT_NE(mime.find("<mime-type type=\"application/x-talvo-character\">"), std::string::npos);
    EXPECT_NE(mime.find("<glob pattern=\"*.bed\""), std::string::npos);
    struct stat st;
    EXPECT_EQ(stat((dir + "prefix/bin/talvo_render").c_str(), &st), 0);
    // The MIME database's own tool takes the type and maps the pattern to it.
    if (system("command -v update-mime-database >/dev/null") == 0) {
        // The relative path works because run_in changes into dir first.
        Outcome update = run_in(dir, "update-mime-database prefix/share/mime");
        EXPECT_EQ(update.status, 0) << update.err;
        // globs is written by the tool, one type:pattern pair a line, so finding the pair shows
        // that the XML was understood and not merely accepted.
        EXPECT_NE(read_text(dir + "prefix/share/mime/globs").find("application/x-talvo-character:*.bed"),
                  std::string::npos);
    }
}

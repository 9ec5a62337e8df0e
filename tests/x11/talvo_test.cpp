// The talvo binary on the test character: its command line, its window,
// and the pictures it saves when driven with real key presses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/palette.h"
#include "player/overlay.h"
#include "scene/options.h"
#include "scene/usage.h"
#include "tests/fixture.h"
#include "tests/x11/character.h"
#include "tests/x11/tga.h"
#include "tools/kit/image.h"

static const char TITLE[] = "TALVO Player Linux i586/GNU CC 2.91, Built Jul 20 1999 23:46:15";
static const size_t SHOT_SIZE = 18 + 640 * 480 * 3;

// A folder holding the test character, one per test.
static std::string character_dir(void)
{
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : name)
        if (c == '/') c = '_';
    std::string dir = fixture_dir() + name + "/";
    mkdir(dir.c_str(), 0700);
    write_character(dir);
    return dir;
}

// talvo started in dir with stdout and stderr into files there.
class Talvo {
public:
    Talvo(const std::string &dir, const std::vector<std::string> &args, bool display = true) : dir(dir)
    {
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(err, 2);
            if (!display) unsetenv("DISPLAY");
            std::vector<char *> argv = {(char *)TALVO_BINARY};
            for (const std::string &a : args) argv.push_back((char *)a.c_str());
            argv.push_back(nullptr);
            execv(TALVO_BINARY, argv.data());
            _exit(127);
        }
    }
    ~Talvo()
    {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // The next test must find its own window alone.
        if (!window.empty())
            wait_for(5, [] { return command_output("xdotool search --onlyvisible --name '^TALVO Player'").empty(); });
    }

    // Waits for the window at its 640 x 480 and gives it the keyboard.
    bool open_window()
    {
        window = command_output("timeout 10 xdotool search --sync --onlyvisible --name '^TALVO Player'");
        if (window.empty() || window.find('\n') != std::string::npos) return false;
        bool sized = wait_for(10, [&] {
            return command_output("xdotool getwindowgeometry --shell " + window + " | grep -E 'WIDTH|HEIGHT'") ==
                   "WIDTH=640\nHEIGHT=480";
        });
        return sized && system(("xdotool windowfocus --sync " + window).c_str()) == 0;
    }
    std::string title() { return command_output("xdotool getwindowname " + window); }

    void keys(const std::string &names)
    {
        ASSERT_EQ(system(("xdotool key --delay 5 " + names).c_str()), 0) << names;
    }

    // A drag with the button from (x, y) through the points given, in
    // window pixels; the pointer moves in several events, as a hand moves it.
    void drag(int button, int x, int y, const std::vector<std::pair<int, int>> &through)
    {
        std::string command = "xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                              std::to_string(y) + " sleep 0.05 mousedown " + std::to_string(button);
        for (const auto &p : through)
            command += " mousemove --window " + window + " " + std::to_string(p.first) + " " + std::to_string(p.second);
        command += " mouseup " + std::to_string(button);
        ASSERT_EQ(system(command.c_str()), 0) << command;
    }
    // Wheel notches: button 4 turns it up, 5 down.
    void wheel(int button, int notches)
    {
        std::string command = "xdotool mousemove --window " + window + " 320 240 click --repeat " +
                              std::to_string(notches) + " --delay 5 " + std::to_string(button);
        ASSERT_EQ(system(command.c_str()), 0) << command;
    }

    // Key w, and the picture once the file is complete.
    Screenshot shot(size_t size = SHOT_SIZE)
    {
        std::string path = dir + "sshot.tga";
        unlink(path.c_str());
        keys("w");
        struct stat st;
        bool written = wait_for(10, [&] { return stat(path.c_str(), &st) == 0 && (size_t)st.st_size == size; });
        Screenshot picture;
        std::string error;
        EXPECT_TRUE(written) << "no complete sshot.tga of " << size << " bytes";
        EXPECT_TRUE(screenshot_read(path, &picture, &error)) << error;
        return picture;
    }

    // Resizes the window; true once a screenshot comes out at the new size
    // (the viewer may see the key before the resize).
    bool resize(int width, int height)
    {
        if (system(("xdotool windowsize " + window + " " + std::to_string(width) + " " + std::to_string(height)).c_str()) != 0)
            return false;
        size_t size = 18 + (size_t)width * height * 3;
        std::string path = dir + "sshot.tga";
        struct stat st;
        for (int attempt = 0; attempt < 20; attempt++) {
            unlink(path.c_str());
            keys("w");
            wait_for(2, [&] { return stat(path.c_str(), &st) == 0 && (st.st_size == (off_t)size || st.st_size == (off_t)SHOT_SIZE); });
            if (stat(path.c_str(), &st) == 0 && (size_t)st.st_size == size) return true;
        }
        return false;
    }

    // The exit status, or -1 if the process is still running after seconds.
    int wait_exit(double seconds = 10)
    {
        int status = 0;
        bool done = wait_for(seconds, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
        if (!done) return -1;
        exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string out() { return file_text(dir + "stdout.txt"); }
    std::string err() { return file_text(dir + "stderr.txt"); }

private:
    std::string dir;
    pid_t pid = -1;
    bool exited = false;
    std::string window;
};

static Rgb colour(int index)
{
    return Rgb{palette_table[index][0], palette_table[index][1], palette_table[index][2]};
}

static const Rgb BLACK = {0, 0, 0};
static const Rgb PURPLE = {128, 0, 255};
static const Rgb PURE_RED = {255, 0, 0};
static const Rgb PURE_BLUE = {0, 0, 255};

// Window pixel (x from the left, y from the top) of a model point seen
// through the start-up view turned by the given rotations (degrees about
// a unit axis), the last one acting first, and scaled by zoom.
struct Turn {
    double degrees, x, y, z;
};

static void pixel_of(Vec3 p, const std::vector<Turn> &turns, double zoom, double *px, double *py)
{
    double v[3] = {p.x - CHARACTER_CENTRE.x, p.y - CHARACTER_CENTRE.y, p.z - CHARACTER_CENTRE.z};
    for (size_t i = turns.size(); i-- > 0;) {
        const Turn &t = turns[i];
        double c = cos(t.degrees * DEG_TO_RAD), s = sin(t.degrees * DEG_TO_RAD);
        double a[3] = {t.x, t.y, t.z}, d = a[0] * v[0] + a[1] * v[1] + a[2] * v[2];
        double cross[3] = {a[1] * v[2] - a[2] * v[1], a[2] * v[0] - a[0] * v[2], a[0] * v[1] - a[1] * v[0]};
        for (int k = 0; k < 3; k++) v[k] = v[k] * c + cross[k] * s + a[k] * d * (1 - c);
    }
    double nx = v[0] * zoom / CHARACTER_EXTENT, ny = v[2] * zoom / CHARACTER_EXTENT;
    *px = (nx + 1) * 320;
    *py = 480 - (ny + 1) * 240;
}

// The middle of the pixels of one colour, in window pixels from the top left.
static bool centroid(const Screenshot &picture, Rgb rgb, double *cx, double *cy, int *count = nullptr)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
            if (picture.at(x, y) == rgb) {
                sx += x + 0.5;
                sy += y + 0.5;
                n++;
            }
    if (count) *count = n;
    if (!n) return false;
    *cx = sx / n;
    *cy = sy / n;
    return true;
}

static int count_in(const Screenshot &picture, Rgb rgb, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += picture.at(x, y) == rgb;
    return n;
}

// The arm's middle is where the view puts it, within a pixel and a half.
static void expect_arm_at(const Screenshot &picture, Vec3 middle, const std::vector<Turn> &turns, double zoom = 1)
{
    double x, y, ex, ey;
    ASSERT_TRUE(centroid(picture, colour(ARM), &x, &y)) << "no arm pixels";
    pixel_of(middle, turns, zoom, &ex, &ey);
    EXPECT_NEAR(x, ex, 1.5);
    EXPECT_NEAR(y, ey, 1.5);
}

static bool same_picture(const Screenshot &a, const Screenshot &b)
{
    return a.pixels == b.pixels;
}

class Window : public testing::Test {
protected:
    void start(const std::vector<std::string> &args = {})
    {
        dir = character_dir();
        talvo.reset(new Talvo(dir, args));
        ASSERT_TRUE(talvo->open_window()) << talvo->err();
    }
    std::string dir;
    std::unique_ptr<Talvo> talvo;
};

TEST_F(Window, OpensWithTitleAndHelpAndEndsOnQ)
{
    start();
    EXPECT_EQ(talvo->title(), TITLE);
    Screenshot picture = talvo->shot();
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
    EXPECT_GT(count_in(picture, PURPLE, 0, 0, 200, 60), 100) << "help text top-left";
    talvo->keys("h");
    picture = talvo->shot();
    EXPECT_EQ(count_in(picture, PURPLE, 0, 0, 640, 480), 0) << "h hides the help";
    talvo->keys("q");
    EXPECT_EQ(talvo->wait_exit(), 0);
    EXPECT_EQ(talvo->out(), std::string(help_text) + "\n");
    EXPECT_EQ(talvo->err(), "");
}

TEST_F(Window, ResizedWindowGivesUnpaddedRowsAndKeepsTheHelpTopLeft)
{
    start();
    ASSERT_TRUE(talvo->resize(641, 480));
    Screenshot picture = talvo->shot(18 + 1923 * 480);
    ASSERT_EQ(picture.width, 641);
    EXPECT_GT(count_in(picture, PURPLE, 0, 0, 200, 60), 100) << "the help overlay follows the reshape";
    // Rows read 1923 bytes apart keep the body's left edge straight.
    talvo->keys("h");
    picture = talvo->shot(18 + 1923 * 480);
    int least = 641, most = 0;
    for (int y = 150; y < 230; y++) {
        int x = 0;
        while (x < 640 && picture.at(x, y) == BLACK) x++;
        least = std::min(least, x);
        most = std::max(most, x);
    }
    EXPECT_LE(most - least, 1) << "left edge from x " << least << " to " << most;
    talvo->keys("q");
}

TEST_F(Window, VerboseBlocksFollowTheWindowAndEscapeEnds)
{
    start({"-v"});
    talvo->keys("v Escape");
    EXPECT_EQ(talvo->wait_exit(), 0);
    std::string out = talvo->out();
    std::string head = "using bed-file kep.bed\ncurrent motion STAND_2:2\n" + std::string(help_text) + "\n";
    ASSERT_EQ(out.substr(0, head.size()), head);
    std::string rest = out.substr(head.size());
    char build[128];
    build_string(build, sizeof build);
    const char *lines[] = {"OpenGL Information", "Vendor   : ", "Renderer : ", "Version  : ", "TALVO Information",
                           build, build};
    for (const char *line : lines) {
        ASSERT_EQ(rest.substr(0, strlen(line)), line) << rest;
        rest = rest.substr(rest.find('\n') + 1);
    }
    EXPECT_EQ(rest, "") << "key v prints the build text; nothing follows Esc";
}

TEST_F(Window, ShowsTheCharacterUprightInItsColours)
{
    start();
    talvo->keys("h");
    Screenshot picture = talvo->shot();
    // Body: x -30..30, z 0..100 -> pixels x 184..332, y 143..328. Its top
    // quarter holds the bitmap's first rows, the bottom quarter its last.
    auto body_point = [&](double x, double z) {
        double px, py;
        pixel_of(Vec3{(float)x, 10, (float)z}, {}, 1, &px, &py);
        return picture.at((int)px, (int)py);
    };
    for (double x : {-25.0, -10.0, 10.0, 25.0}) {
        Rgb top = body_point(x, 90), bottom = body_point(x + 2.5, 30);
        EXPECT_TRUE(top == colour(WHITE) || top == colour(RED)) << x;
        EXPECT_TRUE(bottom == colour(GREEN) || bottom == colour(CYAN)) << x;
    }
    EXPECT_EQ(body_point(-22.5, 90), colour(WHITE)) << "checker texel (0, 0)";
    EXPECT_EQ(body_point(-7.5, 90), colour(RED)) << "checker texel (1, 0)";
    EXPECT_EQ(body_point(-40, 50), BLACK) << "left of the body";
    // The pane in front is transparent but hides the body behind it.
    EXPECT_EQ(body_point(-25, 5), BLACK);

    expect_arm_at(picture, ARM_MIDDLE, {});
    EXPECT_EQ(count_in(picture, Rgb{128, 128, 128}, 0, 0, 640, 480), 0) << "no padding texels show";
    int white_line = count_in(picture, Rgb{255, 255, 255}, 150, 340, 370, 352);
    EXPECT_GT(white_line, 100) << "the ground line";
    talvo->keys("q");
}

TEST_F(Window, SkeletonInRedAndAxesInBlue)
{
    start();
    talvo->keys("h");
    Screenshot plain = talvo->shot();
    double spine_x, spine_top, spine_bottom;
    pixel_of(Vec3{0, 0, 95}, {}, 1, &spine_x, &spine_top);
    pixel_of(Vec3{0, 0, 5}, {}, 1, &spine_x, &spine_bottom);
    int x = (int)spine_x;
    EXPECT_EQ(count_in(plain, PURE_RED, 0, 0, 640, 480), 0);

    talvo->keys("s");
    Screenshot skeleton = talvo->shot();
    EXPECT_GT(count_in(skeleton, PURE_RED, x - 1, (int)spine_top, x + 2, (int)spine_bottom), 150)
        << "the spine is drawn over the body";
    // Stored blue, green, red: the pure red is the bytes 0, 0, 255.
    bool stored_bgr = false;
    for (size_t i = 0; i + 2 < skeleton.pixels.size(); i += 3)
        stored_bgr |= skeleton.pixels[i] == 0 && skeleton.pixels[i + 1] == 0 && skeleton.pixels[i + 2] == 255;
    EXPECT_TRUE(stored_bgr);

    talvo->keys("s o");
    Screenshot axes = talvo->shot();
    EXPECT_EQ(count_in(axes, PURE_RED, 0, 0, 640, 480), 0);
    // The x axis: from the origin 65 units along +x, in front of the body.
    double x0, y0, x1, y1;
    pixel_of(Vec3{5, 0, 0}, {}, 1, &x0, &y0);
    pixel_of(Vec3{60, 0, 0}, {}, 1, &x1, &y1);
    EXPECT_GT(count_in(axes, PURE_BLUE, (int)x0, (int)y0 - 2, (int)x1, (int)y0 + 2), 120);
    talvo->keys("o");
    EXPECT_EQ(count_in(talvo->shot(), PURE_BLUE, 0, 0, 640, 480), 0);
    talvo->keys("q");
}

TEST_F(Window, AlphaTestAndFilteringShowOnTexturedPixels)
{
    start();
    talvo->keys("h");
    double px, py;
    pixel_of(Vec3{-25, 10, 5}, {}, 1, &px, &py);
    // The body's top rows: two colours with nearest texels, blends between
    // them with linear filtering.
    auto row_colours = [&](const Screenshot &picture) {
        double x0, x1, y;
        pixel_of(Vec3{-28, 10, 80}, {}, 1, &x0, &y);
        pixel_of(Vec3{28, 10, 80}, {}, 1, &x1, &y);
        std::vector<Rgb> seen;
        for (int x = (int)x0; x < (int)x1; x++) {
            Rgb rgb = picture.at(x, (int)y);
            bool known = false;
            for (const Rgb &s : seen) known |= s == rgb;
            if (!known) seen.push_back(rgb);
        }
        return seen.size();
    };
    Screenshot nearest = talvo->shot();
    EXPECT_EQ(nearest.at((int)px, (int)py), BLACK);
    EXPECT_EQ(row_colours(nearest), 2u);

    talvo->keys("a");
    Screenshot alpha = talvo->shot();
    Rgb behind = alpha.at((int)px, (int)py);
    EXPECT_TRUE(behind == colour(GREEN) || behind == colour(CYAN)) << "the body shows through the pane";
    talvo->keys("a b");
    Screenshot linear = talvo->shot();
    EXPECT_EQ(linear.at((int)px, (int)py), BLACK);
    EXPECT_GT(row_colours(linear), 10u);
    talvo->keys("b");
    EXPECT_TRUE(same_picture(talvo->shot(), nearest));
    talvo->keys("q");
}

TEST_F(Window, ArrowsAndZXTurnAndDigitsZoom)
{
    start();
    talvo->keys("h");
    expect_arm_at(talvo->shot(), ARM_MIDDLE, {});
    talvo->keys("Left");
    expect_arm_at(talvo->shot(), ARM_MIDDLE, {{-10, 0, 1, 0}});
    talvo->keys("Right");
    expect_arm_at(talvo->shot(), ARM_MIDDLE, {});
    talvo->keys("x x x x");
    expect_arm_at(talvo->shot(), ARM_MIDDLE, {{40, 0, 0, 1}});
    talvo->keys("z z z z Down");
    expect_arm_at(talvo->shot(), ARM_MIDDLE, {{10, 1, 0, 0}});
    talvo->keys("Up 0");
    expect_arm_at(talvo->shot(), ARM_MIDDLE, {}, 1.1);
    talvo->keys("9 9");
    expect_arm_at(talvo->shot(), ARM_MIDDLE, {}, 1 / 1.1);
    talvo->keys("q");
}

TEST_F(Window, StepAndPlayMoveTheCharacter)
{
    start();
    talvo->keys("h");
    Screenshot before = talvo->shot();
    // STAND_2 starts at pose 0: the arm raised by 32 x 1.40625 = 45 degrees.
    talvo->keys("f");
    Screenshot stepped = talvo->shot();
    double c = cos(45 * DEG_TO_RAD), s = sin(45 * DEG_TO_RAD);
    Vec3 raised = {(float)(SHOULDER.x + 30 * c), ARM_MIDDLE.y, (float)(SHOULDER.z + 30 * s)};
    expect_arm_at(stepped, raised, {});

    talvo->keys("p");
    Screenshot playing = stepped;
    EXPECT_TRUE(wait_for(10, [&] { return !same_picture(playing = talvo->shot(), stepped); }))
        << "the picture changes without keys";
    talvo->keys("p");
    Screenshot stopped = talvo->shot();
    EXPECT_TRUE(same_picture(talvo->shot(), stopped)) << "p again stops the motion";
    EXPECT_FALSE(same_picture(before, stepped));
    talvo->keys("q");
    EXPECT_EQ(talvo->wait_exit(), 0);
}

TEST_F(Window, MouseTurnsMovesAndZoomsAndHomeGivesBackTheStartPicture)
{
    start();
    Screenshot first_help = talvo->shot();
    talvo->keys("h");
    Screenshot first = talvo->shot();
    // 20 pixels of drag to the right turn as far as one x, downwards as far
    // as the down arrow.
    talvo->drag(1, 300, 200, {{305, 200}, {312, 200}, {320, 200}});
    expect_arm_at(talvo->shot(), ARM_MIDDLE, {{10, 0, 0, 1}});
    talvo->keys("Home");
    EXPECT_TRUE(same_picture(talvo->shot(), first));
    talvo->drag(1, 300, 200, {{300, 212}, {300, 220}});
    expect_arm_at(talvo->shot(), ARM_MIDDLE, {{10, 1, 0, 0}});
    talvo->keys("Home");

    // The middle button carries the figure with the pointer.
    double x0, y0, x1, y1;
    ASSERT_TRUE(centroid(first, colour(ARM), &x0, &y0));
    talvo->drag(2, 100, 100, {{115, 105}, {130, 120}});
    ASSERT_TRUE(centroid(talvo->shot(), colour(ARM), &x1, &y1));
    EXPECT_NEAR(x1 - x0, 30, 1.0);
    EXPECT_NEAR(y1 - y0, 20, 1.0);

    talvo->keys("Home");
    talvo->wheel(4, 1);
    expect_arm_at(talvo->shot(), ARM_MIDDLE, {}, 1.1);
    talvo->wheel(5, 2);
    expect_arm_at(talvo->shot(), ARM_MIDDLE, {}, 1 / 1.1);

    // Turns, zooms, a pan and kept proportions all undone by Home, the help
    // text back on: the very first picture.
    talvo->keys("x Up 0 k h");
    talvo->drag(2, 100, 100, {{140, 90}});
    talvo->keys("Home");
    EXPECT_TRUE(same_picture(talvo->shot(), first_help));
    talvo->keys("q");
    EXPECT_EQ(talvo->wait_exit(), 0);
}

TEST_F(Window, StepBackGivesBackEachEarlierPicture)
{
    // Two slerp steps per pose: the seven steps cross three poses and,
    // with n, a switch of motion.
    start({"other.bed", "-i", "2"});
    talvo->keys("h");
    std::vector<Screenshot> pictures = {talvo->shot()};
    for (const char *keys : {"f", "f", "f", "n f", "f", "f", "f"}) {
        talvo->keys(keys);
        pictures.push_back(talvo->shot());
    }
    for (size_t i = pictures.size() - 1; i-- > 0;) {
        talvo->keys("F");
        EXPECT_TRUE(same_picture(talvo->shot(), pictures[i])) << "back to the picture after step " << i;
    }
    EXPECT_FALSE(same_picture(pictures[0], pictures[3])) << "the steps moved the arm";
    talvo->keys("q");
}

TEST_F(Window, PreviousMotionWrapsToTheLastOfTheList)
{
    // other.bed plays WAVE, the first of the list (arm at 0 in pose 0); N
    // goes to the last, STAND_2 (arm raised by 45 degrees in pose 0).
    start({"other.bed", "-i", "1"});
    talvo->keys("h N f");
    double c = cos(45 * DEG_TO_RAD), s = sin(45 * DEG_TO_RAD);
    Vec3 raised = {(float)(SHOULDER.x + 30 * c), ARM_MIDDLE.y, (float)(SHOULDER.z + 30 * s)};
    expect_arm_at(talvo->shot(), raised, {});
    // F goes back to the start, before that N; N twice: WAVE, its arm level.
    talvo->keys("F N N f");
    expect_arm_at(talvo->shot(), ARM_MIDDLE, {});
    talvo->keys("q");
}

// The bounding box of the body's texels: its width over its height.
static double body_shape(const Screenshot &picture)
{
    int x0 = picture.width, x1 = -1, y0 = picture.height, y1 = -1;
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++) {
            Rgb p = picture.at(x, y);
            if (p != colour(WHITE) && p != colour(RED) && p != colour(GREEN) && p != colour(CYAN)) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    return x1 < 0 ? 0 : (x1 - x0 + 1.0) / (y1 - y0 + 1.0);
}

TEST_F(Window, KKeepsTheProportionsInAWindowOfAnyShape)
{
    // The body is 60 wide and 100 high.
    start();
    talvo->keys("h");
    Screenshot stretched = talvo->shot();
    EXPECT_NEAR(body_shape(stretched), 0.6 * 640 / 480, 0.02) << "the view box over the whole window";
    talvo->keys("k");
    Screenshot kept = talvo->shot();
    EXPECT_NEAR(body_shape(kept), 0.6, 0.02);
    ASSERT_TRUE(talvo->resize(300, 500));
    EXPECT_NEAR(body_shape(talvo->shot(18 + 300 * 500 * 3)), 0.6, 0.02) << "a tall window too";
    talvo->keys("k");
    EXPECT_NEAR(body_shape(talvo->shot(18 + 300 * 500 * 3)), 0.6 * 300 / 500, 0.02);
    // In a square window both projections draw the same picture.
    ASSERT_TRUE(talvo->resize(480, 480));
    Screenshot square = talvo->shot(18 + 480 * 480 * 3);
    EXPECT_NEAR(body_shape(square), 0.6, 0.02);
    talvo->keys("k");
    EXPECT_TRUE(same_picture(talvo->shot(18 + 480 * 480 * 3), square));
    talvo->keys("q");
}

// Rows of the picture that hold a pixel of the colour.
static std::vector<int> rows_with(const Screenshot &picture, Rgb rgb)
{
    std::vector<int> rows;
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
            if (picture.at(x, y) == rgb) {
                rows.push_back(y);
                break;
            }
    return rows;
}

TEST_F(Window, StatusLineAtTheBottomBesideTheHelpNeverOverIt)
{
    start();
    Screenshot help = talvo->shot();
    talvo->keys("h");
    EXPECT_TRUE(rows_with(talvo->shot(), PURPLE).empty());
    talvo->keys("i");
    std::vector<int> rows = rows_with(talvo->shot(), PURPLE);
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(rows.front(), 480 - 6 - 16) << "one line at the bottom";
    EXPECT_GT(rows.size(), 10u);

    // With the help text on, every pixel of the help's letters stays as it
    // was, and the status line adds letters of its own.
    talvo->keys("h");
    Screenshot both = talvo->shot();
    int added = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            if (help.at(x, y) == PURPLE) {
                EXPECT_EQ(both.at(x, y), PURPLE) << x << ", " << y;
            }
            added += both.at(x, y) == PURPLE && help.at(x, y) != PURPLE;
        }
    EXPECT_GT(added, 100);
    // A step changes the line.
    talvo->keys("f");
    EXPECT_FALSE(same_picture(talvo->shot(), both));
    talvo->keys("i");
    talvo->keys("F");
    EXPECT_TRUE(same_picture(talvo->shot(), help));
    talvo->keys("q");
}

// The PNG's pixels in the TGA's order: blue, green, red, bottom row first.
static bool png_read_as_tga(const std::string &path, Screenshot *picture)
{
    return png_read(path, PIXELS_BGR, true, &picture->width, &picture->height, &picture->pixels);
}

TEST_F(Window, CapitalWSavesThePictureOfwAsTheNextFreePng)
{
    start();
    ASSERT_EQ(close(open((dir + "talvo-0001.png").c_str(), O_WRONLY | O_CREAT, 0600)), 0);
    talvo->keys("x f");
    Screenshot tga = talvo->shot();
    talvo->keys("W");
    ASSERT_TRUE(wait_for(10, [&] { return talvo->out().find("talvo-0002.png\n") != std::string::npos; }))
        << talvo->out();
    Screenshot png;
    ASSERT_TRUE(png_read_as_tga(dir + "talvo-0002.png", &png));
    EXPECT_EQ(png.width, 640);
    EXPECT_EQ(png.height, 480);
    EXPECT_TRUE(same_picture(png, tga));
    // Marked as sRGB, as the window shows it, so that image viewers show the
    // same colours.
    EXPECT_NE(file_text(dir + "talvo-0002.png").find("sRGB"), std::string::npos);
    talvo->keys("W q");
    EXPECT_EQ(talvo->wait_exit(), 0);
    // The full path of each file, where the viewer runs.
    char *folder = realpath(dir.c_str(), nullptr);
    ASSERT_NE(folder, nullptr);
    const std::string where = std::string(folder) + "/";
    free(folder);
    EXPECT_EQ(talvo->out(), std::string(help_text) + "\n" + where + "talvo-0002.png\n" + where + "talvo-0003.png\n");
    struct stat st;
    EXPECT_EQ(stat((dir + "talvo-0001.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "an existing file is left alone";
}

TEST_F(Window, VerbosePoseLinesArriveAsTheyHappen)
{
    start({"other.bed", "-v", "-i", "1"});
    talvo->keys("f");
    EXPECT_TRUE(wait_for(10, [&] { return talvo->out().find("motion WAVE pose 0\n") != std::string::npos; }))
        << "stdout is a file: line-buffered with -v";
    talvo->keys("q");
}

// The usage as print_usage writes it.
static std::string usage_text(void)
{
    testing::internal::CaptureStdout();
    print_usage();
    return testing::internal::GetCapturedStdout();
}

TEST(CommandLineInfo, HelpAndVersionPrintAndEnd)
{
    std::string dir = character_dir();
    {
        Talvo talvo(dir, {"--help"}, false);
        EXPECT_EQ(talvo.wait_exit(), 0);
        EXPECT_EQ(talvo.out(), usage_text());
        EXPECT_EQ(talvo.err(), "");
    }
    {
        Talvo talvo(dir, {"-v", "--version", "nothing.bed"}, false);
        EXPECT_EQ(talvo.wait_exit(), 0);
        EXPECT_EQ(talvo.out(), "talvo " TALVO_VERSION "\n");
    }
    // Every option and key the viewer knows is in the usage.
    for (const char *word : {"-i num", "-m str", "-n ", "-v ", "-s ", "-r num", "--help", "--version", "Esc", " 0, 9",
                             "arrow keys", "z, x", "Home", " k ", "m, s, o", "f, F", " p ", "+, -", "n, N", " a ",
                             " b ", "w, W", " i ", " h ", " v ", " r ", "left drag", "middle drag", "wheel"})
        EXPECT_NE(usage_text().find(word), std::string::npos) << word;
}

// q and Esc while playing end the process at once with status 0, the
// worker thread joined (overlapped) or not; --frames ends it on its own.
TEST_F(Window, QuitWhilePlayingAndAfterFrames)
{
    const struct {
        std::vector<std::string> args;
        const char *quit;
    } cases[] = {{{}, "q"}, {{"--one-thread"}, "Escape"}, {{"other.bed"}, "Escape"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.quit);
        start(c.args);
        Screenshot still = talvo->shot();
        talvo->keys("p");
        EXPECT_TRUE(wait_for(10, [&] { return !same_picture(talvo->shot(), still); })) << "playing";
        talvo->keys(c.quit);
        EXPECT_EQ(talvo->wait_exit(), 0);
        EXPECT_EQ(talvo->err(), "");
    }
    Talvo frames(dir, {"--frames", "3"});
    EXPECT_EQ(frames.wait_exit(), 0);
    EXPECT_EQ(frames.err(), "");
}

TEST_F(Window, ScreenshotThatCannotBeWrittenIsReportedAndTheViewerGoesOn)
{
    start();
    ASSERT_EQ(mkdir((dir + "sshot.tga").c_str(), 0700), 0);
    talvo->keys("w h Escape");
    EXPECT_EQ(talvo->wait_exit(), 0);
    EXPECT_EQ(talvo->err(), "screenshot: can't open sshot.tga\n");
}

// A disk that cannot hold the screenshot (a file-size limit the viewer
// inherits, its signal ignored, as a full disk fails a write): the last
// screenshot stays whole, the reason is told, no temporary is left.
TEST_F(Window, ScreenshotOnAFullDiskKeepsTheLastOne)
{
    dir = character_dir();
    ASSERT_TRUE(write_text(dir + "sshot.tga", "the last screenshot"));
    struct rlimit saved, small;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    small = saved;
    small.rlim_cur = 100000;
    void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    talvo.reset(new Talvo(dir, {}));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, handler);
    ASSERT_TRUE(talvo->open_window()) << talvo->err();
    talvo->keys("w h Escape");
    EXPECT_EQ(talvo->wait_exit(), 0);
    EXPECT_EQ(talvo->err(), "screenshot: can't write sshot.tga: File too large\n");
    EXPECT_EQ(file_text(dir + "sshot.tga"), "the last screenshot");
    EXPECT_EQ(command_output("ls -A " + dir + " | grep -c part"), "0");
}

// The command line: everything up to the help text comes before the window
// opens, so these runs have no display and end where GLUT finds none.
struct CommandCase {
    std::vector<std::string> args;
    const char *out_start; // stdout before the help text
    const char *err_start; // the start of stderr
    int status;            // -1: any (GLUT's own failure to open a display)
};

class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, PrintsBeforeTheWindow)
{
    const CommandCase &c = GetParam();
    std::string dir = character_dir();
    Talvo talvo(dir, c.args, false);
    int status = talvo.wait_exit();
    if (c.status >= 0) {
        EXPECT_EQ(status, c.status);
    }
    std::string out = talvo.out(), err = talvo.err();
    EXPECT_EQ(err.substr(0, strlen(c.err_start)), c.err_start) << err;
    if (c.status == 2) {
        EXPECT_EQ(out, c.out_start) << "nothing more before the fatal report";
        return;
    }
    EXPECT_EQ(out.substr(0, strlen(c.out_start)), c.out_start);
    EXPECT_EQ(out.substr(strlen(c.out_start), 7), "keys: \n") << out;
}

INSTANTIATE_TEST_SUITE_P(
    Talvo, CommandLine,
    testing::Values(
        CommandCase{{}, "", "", -1},
        CommandCase{{"-v"}, "using bed-file kep.bed\ncurrent motion STAND_2:2\n", "", -1},
        CommandCase{{"kep.bed", "-m", "WAVE", "-v"}, "using bed-file kep.bed\ncurrent motion STAND_2:2\n",
                    "kep.bed plays STAND_2, not WAVE: name it ./kep.bed to choose another motion\n", -1},
        CommandCase{{"-m", "STAND_2", "-r", "0"}, "", "", -1},
        CommandCase{{"-r", "12.5x", "-r"}, "",
                    "-r wants 0 or 0.0625 to 1000 steps a second, not 12.5x\nno argument supplied for -r\nlib/bed.cpp(",
                    2},
        CommandCase{{"other.bed", "-v"}, "using bed-file other.bed\ncurrent motion WAVE:3\n", "", -1},
        CommandCase{{"-m", "root", "-v", "other.bed"}, "using bed-file other.bed\ncurrent motion WAVE:3\n", "", -1},
        CommandCase{{"other.bed", "-m", "STAND_2", "-v"}, "using bed-file other.bed\ncurrent motion STAND_2:2\n", "",
                    -1},
        CommandCase{{"-n", "other.bed"}, "WAVE\nSTAND_2\n", "", -1},
        CommandCase{{"-n", "-v"}, "using bed-file kep.bed\ncurrent motion STAND_2:2\nWAVE\nSTAND_2\n", "", -1},
        CommandCase{{"-x", "-V", "-m"}, "", "unknown option -x\nunknown option -V\nno argument supplied for -m\n", -1},
        CommandCase{{"--frames", "--one-thread", "-x"}, "", "no argument supplied for --frames\nunknown option -x\n", -1},
        CommandCase{{"other.bed", "-m", "NOPE"}, "", "the motions of tester.motn:\n  WAVE\n  STAND_2\nlib/motn.cpp(", 2},
        CommandCase{{"a.bed", "b.bed"}, "", "unknown argument b.bed\nlib/bed.cpp(", 2},
        CommandCase{{"-vn"}, "", "lib/bed.cpp(", 2},
        CommandCase{{"empty.bed"}, "", "scene/setup.cpp(", 2}));

TEST(CommandLineReports, NameWhatFailed)
{
    std::string dir = character_dir();
    const struct {
        std::vector<std::string> args;
        const char *text;
    } cases[] = {{{"other.bed", "-m", "NOPE"}, "[motn_find]: !motn, motion NOPE not found\nsystem message"},
                 {{"-vn"}, "[bed_init]: !fp, can't open -vn\nsystem message"},
                 // A word that is no number after -r or --frames is the description.
                 {{"-r", "x.bed"}, "[bed_init]: !fp, can't open x.bed\nsystem message"},
                 {{"--frames", "x.bed"}, "[bed_init]: !fp, can't open x.bed\nsystem message"},
                 {{"empty.bed"}, "[scene_choose_motion]: !current_motion, no motion in "}};
    for (const auto &c : cases) {
        Talvo talvo(dir, c.args, false);
        EXPECT_EQ(talvo.wait_exit(), 2);
        EXPECT_NE(talvo.err().find(c.text), std::string::npos) << talvo.err();
    }
}

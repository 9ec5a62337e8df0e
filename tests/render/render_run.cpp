// Running the programs and reading their pictures.
#include "tests/render/render_run.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "tests/fixture.h"
#include "tests/x11/character.h"
#include "tests/x11/tga.h"
#include "tools/kit/image.h"

// A file that cannot be opened gives the same empty text as an empty one. Binary mode and the
// counted append keep zero bytes, so a binary file can be read here, cut and written back.
std::string read_text(const std::string &path)
{
    std::string text;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    fclose(file);
    return text;
}

Outcome run_in(const std::string &dir, const std::string &command)
{
    // Every run writes to the same two files, which are read back before returning, so runs must
    // follow one another and not overlap.
    std::string out = fixture_dir() + "run.out", err = fixture_dir() + "run.err";
    // The command is left unquoted for the shell to split. The redirections belong to the last
    // command of the line, so in a pipeline the output of the earlier stages would not be caught.
    std::string line = "cd '" + dir + "' && " + command + " >'" + out + "' 2>'" + err + "'";
    int status = system(line.c_str());
    Outcome run;
    // A shell ended by a signal gets the number that shells themselves give a command ended by
    // one: signal 11 becomes 139.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_text(out);
    run.err = read_text(err);
    return run;
}

Outcome render(const std::string &dir, const std::string &args)
{
    return run_in(dir, std::string("env -u DISPLAY ") + RENDER_BINARY + " " + args);
}

bool png_load(const std::string &path, Image *image)
{
    // Four bytes a pixel are asked for because Image::at steps by four, whatever channels the file
    // holds.
    return png_read(path, PIXELS_RGBA, false, &image->width, &image->height, &image->rgba);
}

// Frames are added after those already in the vector, so it has to come in empty for an index to
// be the frame's number.
bool gif_load(const std::string &path, std::vector<Image> *frames, std::vector<int> *delays)
{
    std::vector<Picture> pictures;
    if (!gif_read(path, &pictures, delays)) return false;
    for (Picture &picture : pictures) {
        Image frame;
        frame.width = picture.width;
        frame.height = picture.height;
        frame.rgba.swap(picture.rgba);
        frames->push_back(frame);
    }
    return true;
}

// The count in the sub-block after a NETSCAPE2.0 block: {1, low, high}.
static int loop_count_in(const ExtensionBlock *blocks, int count)
{
    // The name and its data are neighbouring blocks, so the last block cannot start a pair; with a
    // count of 0 or 1 nothing is read.
    for (int i = 0; i + 1 < count; i++) {
        const ExtensionBlock &name = blocks[i], &data = blocks[i + 1];
        // The length is compared before the bytes, so memcmp stays within the block. Block Bytes
        // are counted, not ended by a zero.
        if (name.Function != APPLICATION_EXT_FUNC_CODE || name.ByteCount != 11 ||
            memcmp(name.Bytes, "NETSCAPE2.0", 11) != 0)
            continue;
        // Once the name has matched, data of another form ends the search instead of moving on to
        // later blocks.
        if (data.Function != CONTINUE_EXT_FUNC_CODE || data.ByteCount != 3 || data.Bytes[0] != 1) return -1;
        // Low byte first: {1, 0x2C, 0x01} gives 0x2C + 0x01 * 256 = 300.
        return data.Bytes[1] | data.Bytes[2] << 8;
    }
    return -1;
}

int gif_loop_count(const std::string &path)
{
    int error = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return -1;
    int loops = -1;
    if (DGifSlurp(gif) != GIF_ERROR) {
        // The reader keeps the extensions before the first frame with it.
        loops = loop_count_in(gif->ExtensionBlocks, gif->ExtensionBlockCount);
        // Zero is a valid answer, for ever, so only a negative result leads on to the first
        // frame's extensions. The image count is checked first because a GIF without images has no
        // SavedImages[0].
        if (loops < 0 && gif->ImageCount > 0)
            loops = loop_count_in(gif->SavedImages[0].ExtensionBlocks, gif->SavedImages[0].ExtensionBlockCount);
    }
    DGifCloseFile(gif, &error);
    return loops;
}

// A negative w or h takes the whole size of a, not shortened by x0 or y0. Nothing is clipped: the
// rectangle must lie within both pictures.
long rgb_differences(const Image &a, const Image &b, int x0, int y0, int bx0, int by0, int w, int h)
{
    if (w < 0) w = a.width;
    if (h < 0) h = a.height;
    long n = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) n += memcmp(a.at(x0 + x, y0 + y), b.at(bx0 + x, by0 + y), 3) != 0;
    return n;
}

std::string test_dir(void)
{
    // Set only while a test runs, so this cannot be called from static setup.
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Parameterized names contain slashes: CommandLine/BadOption with OneLineAndUsageStatus2/0
    // becomes one folder, CommandLine_BadOption_OneLineAndUsageStatus2_0, separate for each
    // parameter.
    for (char &c : name)
        if (c == '/') c = '_';
    std::string dir = fixture_dir() + name + "/";
    mkdir(dir.c_str(), 0700);
    write_character(dir);
    return dir;
}

static std::vector<std::string> words(const std::string &text)
{
    // Splits at white space alone. Quotes mean nothing here, unlike in run_in, where a shell reads
    // them.
    std::istringstream in(text);
    std::vector<std::string> list;
    for (std::string w; in >> w;) list.push_back(w);
    return list;
}

bool viewer_shot(const std::string &dir, const std::string &args, const std::string &keys, Image *image, int drag_dx,
                 int drag_dy, const char *out_name)
{
    pid_t pid = fork();
    if (pid == 0) {
        // The child leaves by _exit, so that it neither flushes output buffers copied from the
        // test process nor runs its exit handlers.
        if (chdir(dir.c_str()) != 0) _exit(127);
        int out = out_name ? open(out_name, O_WRONLY | O_CREAT | O_TRUNC, 0600) : open("/dev/null", O_WRONLY);
        dup2(out, 1);
        std::vector<std::string> list = words(args);
        // The pointers lead into the strings of list, which must stay unchanged until execv.
        std::vector<char *> argv = {(char *)TALVO_BINARY};
        for (std::string &a : list) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(TALVO_BINARY, argv.data());
        _exit(127);
    }
    // The search prints one window id per line; a newline inside the answer means several viewers,
    // and the shot is given up because the keys could reach the wrong one.
    std::string window = command_output("timeout 10 xdotool search --sync --onlyvisible --name '^TALVO Player'");
    bool ok = !window.empty() && window.find('\n') == std::string::npos &&
              wait_for(10, [&] {
                  return command_output("xdotool getwindowgeometry --shell " + window +
                                        " | grep -E 'WIDTH|HEIGHT'") == "WIDTH=640\nHEIGHT=480";
              }) &&
              system(("xdotool windowfocus --sync " + window).c_str()) == 0;
    std::string shot = dir + "sshot.tga";
    // A shot left by an earlier call would have the awaited size at once and be taken for the new
    // one.
    unlink(shot.c_str());
    ok = ok && system("xdotool key --delay 5 h") == 0;
    if (drag_dx || drag_dy) {
        // One move while pressed: the viewer gets the whole drag in one
        // motion event.
        const int x = 200, y = 200;
        // Offsets are added to (200, 200): a drag of (30, -10) ends at (230, 190).
        ok = ok && system(("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                           " sleep 0.05 mousedown 2 mousemove --window " + window + " " + std::to_string(x + drag_dx) +
                           " " + std::to_string(y + drag_dy) + " sleep 0.05 mouseup 2")
                              .c_str()) == 0;
    }
    // The w comes last: it makes the viewer write the screenshot, which has to show the effect of
    // the keys before it.
    ok = ok && system(("xdotool key --delay 5 " + keys + " w").c_str()) == 0;
    struct stat st;
    // An 18-byte TGA header and three bytes a pixel, 921618 in all. Waiting for the exact size
    // keeps a half-written file from being read.
    const off_t size = 18 + 640 * 480 * 3;
    ok = ok && wait_for(10, [&] { return stat(shot.c_str(), &st) == 0 && st.st_size == size; });
    // Reached after a failed step too, so no viewer outlives the call; waitpid then clears the
    // ended process.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // The window can outlast its process for a moment, and the next call's search would find it
    // beside the new one.
    wait_for(5, [] { return command_output("xdotool search --onlyvisible --name '^TALVO Player'").empty(); });
    Screenshot tga;
    std::string error;
    if (!ok || !screenshot_read(shot, &tga, &error)) return false;
    image->width = tga.width;
    image->height = tga.height;
    image->rgba.resize((size_t)tga.width * tga.height * 4);
    for (int y = 0; y < tga.height; y++)
        for (int x = 0; x < tga.width; x++) {
            Rgb c = tga.at(x, y);
            uint8_t *p = &image->rgba[((size_t)y * tga.width + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
        }
    return true;
}


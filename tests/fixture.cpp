// Test fixtures: private folder, files, commands, near-equality.
#include "tests/fixture.h"

#include <ftw.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

// Gives each test process one temporary folder, made on first use and removed at exit, and puts
// everything the helpers write into it. Commands and forked bodies send their streams to files
// there, which are read back into a CommandRun once the child has ended. The folder and its owner
// are process-wide state that a forked child inherits, so a folder made before the fork is shared
// by both.
static std::string fixture_folder;
static pid_t fixture_owner;

static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

// Death tests run in forked children that end through exit(): only the
// process that made the folder removes it.
static void fixture_cleanup()
{
    // FTW_DEPTH visits a folder's contents before the folder, which remove() can delete only when
    // empty. FTW_PHYS keeps the walk from following symbolic links out of the tree.
    if (getpid() == fixture_owner) nftw(fixture_folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

const std::string &fixture_dir()
{
    if (fixture_folder.empty()) {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/talvo-test-XXXXXX";
        if (!mkdtemp(pattern)) abort();
        fixture_folder = std::string(pattern) + "/";
        fixture_owner = getpid();
        atexit(fixture_cleanup);
    }
    return fixture_folder;
}

const char *fixture_file(const std::string &name, const Bytes &bytes)
{
    // Map entries stay where they are when others are added, so a returned path is not disturbed
    // by later calls with other names.
    static std::map<std::string, std::string> paths;
    std::string &path = paths[name];
    path = fixture_dir() + name;
    if (!write_bytes(path, bytes)) abort();
    return path.c_str();
}

const char *fixture_text(const std::string &name, const std::string &text)
{
    return fixture_file(name, Bytes(text.begin(), text.end()));
}

std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Bytes file_bytes_of(const std::string &path)
{
    std::string text = file_text(path);
    return Bytes(text.begin(), text.end());
}

std::string command_output(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

double report_figure(const std::string &report, const char *before)
{
    size_t at = report.find(before);
    // Where the text is found but no number follows it, atof gives 0, not -1.
    return at == std::string::npos ? -1 : atof(report.c_str() + at + strlen(before));
}

double now(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

bool wait_for(double seconds, const std::function<bool()> &ready)
{
    for (double end = now() + seconds; now() < end;) {
        if (ready()) return true;
        usleep(10000);
    }
    // One last question after the deadline, so ready() is asked at least once even when seconds is
    // 0.
    return ready();
}

CommandRun command_run(const std::string &command)
{
    static int serial = 0;
    // A forked child inherits the counter's value; the process id keeps its file names apart from
    // the parent's.
    std::string out = fixture_dir() + "run" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    // The redirections are added to the end of the text, so in a line of several commands they
    // apply to the last one only.
    std::string line = command + " >" + out + ".out 2>" + out + ".err";
    int status = system(line.c_str());
    CommandRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = file_text(out + ".out");
    run.err = file_text(out + ".err");
    return run;
}

CommandRun child_run(const std::function<void()> &body)
{
    static int serial = 0;
    std::string err = fixture_dir() + "child" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".err";
    // Text still buffered at the fork would be copied into the child and could be written twice.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        // Status 99 sets a failed redirection apart from the 2 of a viewer report.
        if (!freopen(err.c_str(), "w", stderr)) _exit(99);
        if (!freopen("/dev/null", "w", stdout)) _exit(99);
        body();
        // _exit skips the exit handlers and does not flush stdio, so the report is flushed by
        // hand.
        fflush(stderr);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    CommandRun run;
    // A child ended by a signal, as in a crash, gives -1. Its standard output went to /dev/null,
    // so out stays empty.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = file_text(err);
    return run;
}

::testing::AssertionResult vec3_near(const Vec3 &a, const Vec3 &b, float tolerance)
{
    // Each component is compared by itself. A NaN fails every comparison and so is never near.
    if (fabsf(a.x - b.x) <= tolerance && fabsf(a.y - b.y) <= tolerance && fabsf(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not near (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

::testing::AssertionResult quat_near(const Quaternion &a, const Quaternion &b, float tolerance)
{
    // Signs count: q and -q are the same rotation but are not near here.
    if (fabsf(a.x - b.x) <= tolerance && fabsf(a.y - b.y) <= tolerance && fabsf(a.z - b.z) <= tolerance &&
        fabsf(a.w - b.w) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w
                                         << ") is not near (" << b.x << ", " << b.y << ", " << b.z << ", " << b.w
                                         << ")";
}

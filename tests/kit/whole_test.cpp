// Whole-or-nothing writes: a failure leaves what was there and no
// temporary behind.
#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixture.h"
#include "tools/kit/whole.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder of the test's own.
std::string folder(const std::string &name)
{
    std::string dir = fixture_dir() + "whole_" + name + "/";
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The names in the folder, sorted: what a failure left behind.
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool write_text(const std::string &path, const std::string &text, int *error)
{
    return whole_write_file(path, text.data(), text.size(), error);
}

} // namespace

TEST(WholeWrite, ReplacesAFileInOneStep)
{
    std::string dir = folder("replace");
    int error = 0;
    ASSERT_TRUE(write_text(dir + "a.txt", "old", &error)) << whole_reason(error);
    ASSERT_TRUE(write_text(dir + "a.txt", "new text", &error)) << whole_reason(error);
    EXPECT_EQ(file_text(dir + "a.txt"), "new text");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"a.txt"});
    // The mode any new file gets.
    struct stat st;
    ASSERT_EQ(stat((dir + "a.txt").c_str(), &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// A write cut short (a file-size limit, as a full disk would) keeps the old
// file's bytes, removes the temporary and says why.
TEST(WholeWrite, AFailedWriteKeepsTheOldFile)
{
    std::string dir = folder("cut");
    int error = 0;
    ASSERT_TRUE(write_text(dir + "a.txt", "old", &error));
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 4;
    void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = write_text(dir + "a.txt", "longer than four bytes", &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, handler);
    EXPECT_FALSE(written);
    EXPECT_EQ(whole_reason(error), "File too large");
    EXPECT_EQ(file_text(dir + "a.txt"), "old");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"a.txt"});
}

// The name taken by a folder: the rename fails, the folder is as it was,
// the temporary gone.
TEST(WholeWrite, ANameTakenByAFolderIsLeftAlone)
{
    std::string dir = folder("taken");
    fs::create_directories(dir + "a.txt/inside");
    int error = 0;
    EXPECT_FALSE(write_text(dir + "a.txt", "text", &error));
    EXPECT_NE(error, 0);
    EXPECT_TRUE(fs::is_directory(dir + "a.txt/inside"));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"a.txt"});
    // No file name at all.
    EXPECT_FALSE(write_text(dir, "text", &error));
    EXPECT_EQ(error, EISDIR);
}

// A folder nothing can be made in: the reason is the system's, nothing is
// left. (Root may write into any folder of its own: /proc stands in.)
TEST(WholeWrite, AFolderThatCannotBeWritten)
{
    std::string dir = folder("read_only");
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    std::string target = geteuid() == 0 ? "/proc/talvo-kit-test" : dir + "a.txt";
    int error = 0;
    EXPECT_FALSE(write_text(target, "text", &error));
    EXPECT_FALSE(whole_reason(error).empty());
    EXPECT_FALSE(fs::exists(target));
    chmod(dir.c_str(), 0755);
    EXPECT_TRUE(names_in(dir).empty());
}

// A symbolic link at the name is followed: the file it leads to (through a
// chain, relative to each link's folder) gets the new bytes, the link stays.
TEST(WholeWrite, ALinkAtTheNameIsFollowed)
{
    std::string dir = folder("link");
    fs::create_directories(dir + "real");
    int error = 0;
    ASSERT_TRUE(write_text(dir + "real/target.txt", "target", &error));
    ASSERT_EQ(symlink("real/target.txt", (dir + "link.txt").c_str()), 0);
    ASSERT_EQ(symlink("link.txt", (dir + "chain.txt").c_str()), 0);
    ASSERT_TRUE(write_text(dir + "chain.txt", "new", &error)) << whole_reason(error);
    EXPECT_TRUE(fs::is_symlink(dir + "link.txt"));
    EXPECT_TRUE(fs::is_symlink(dir + "chain.txt"));
    EXPECT_EQ(file_text(dir + "real/target.txt"), "new");
    EXPECT_EQ(names_in(dir + "real"), std::vector<std::string>{"target.txt"});
}

// A FIFO or a device at the name is written through and stays what it was;
// a FIFO nobody reads is an error, not a wait; a set refuses either.
TEST(WholeWrite, ADeviceOrFifoIsWrittenThrough)
{
    std::string dir = folder("fifo");
    ASSERT_EQ(mkfifo((dir + "pipe").c_str(), 0600), 0);
    int error = 0;
    EXPECT_FALSE(write_text(dir + "pipe", "nobody reads", &error));
    EXPECT_EQ(whole_reason(error), "it is a FIFO nobody reads");
    pid_t reader = fork();
    if (reader == 0) {
        FILE *in = fopen((dir + "pipe").c_str(), "rb");
        char text[32] = {};
        size_t n = in ? fread(text, 1, sizeof text - 1, in) : 0;
        _exit(n == 4 && !strcmp(text, "data") ? 0 : 1);
    }
    bool written = false;
    for (int attempt = 0; attempt < 500 && !written; attempt++) {
        written = write_text(dir + "pipe", "data", &error);
        if (!written) usleep(10000);
    }
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(written) << whole_reason(error);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::is_fifo(dir + "pipe"));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"pipe"});

    WholeSet set;
    EXPECT_FALSE(whole_set_add(&set, dir + "pipe", "x", 1));
    EXPECT_EQ(whole_reason(set.failed.error), "it is not a regular file");
    if (geteuid() != 0) GTEST_SKIP() << "a device needs root to make";
    // The null device, made here: it stays a device.
    ASSERT_EQ(mknod((dir + "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_TRUE(write_text(dir + "null", "gone", &error)) << whole_reason(error);
    EXPECT_TRUE(fs::is_character_file(dir + "null"));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"null", "pipe"}));
}

// A file the process reads is never written, through a link or a hard link.
TEST(WholeWrite, AFileReadIsRefused)
{
    std::string dir = folder("input");
    int error = 0;
    ASSERT_TRUE(write_text(dir + "in.txt", "input", &error));
    ASSERT_EQ(link((dir + "in.txt").c_str(), (dir + "hard.txt").c_str()), 0);
    ASSERT_EQ(symlink("hard.txt", (dir + "soft.txt").c_str()), 0);
    whole_input_add(dir + "soft.txt");
    for (const char *name : {"in.txt", "hard.txt", "soft.txt"}) {
        EXPECT_FALSE(write_text(dir + name, "output", &error)) << name;
        EXPECT_EQ(whole_reason(error), "it is one of the files read");
    }
    EXPECT_EQ(file_text(dir + "in.txt"), "input");
    EXPECT_TRUE(write_text(dir + "other.txt", "output", &error));
    EXPECT_TRUE(whole_same_file(dir + "soft.txt", dir + "in.txt"));
    EXPECT_FALSE(whole_same_file(dir + "other.txt", dir + "in.txt"));
}

TEST(WholeWrite, StepsApartThroughAStream)
{
    std::string dir = folder("stream");
    WholeFile file;
    ASSERT_TRUE(whole_begin(&file, dir + "a.txt"));
    FILE *stream = whole_stream(&file);
    ASSERT_NE(stream, nullptr);
    fputs("streamed", stream);
    // Not there before it is published; the temporary hidden beside it.
    EXPECT_FALSE(fs::exists(dir + "a.txt"));
    ASSERT_EQ(names_in(dir).size(), 1u);
    EXPECT_EQ(names_in(dir)[0].rfind(".a.txt.part-", 0), 0u) << names_in(dir)[0];
    ASSERT_TRUE(whole_finish(&file));
    ASSERT_TRUE(whole_publish(&file));
    EXPECT_EQ(file_text(dir + "a.txt"), "streamed");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"a.txt"});
    // Dropped: nothing left.
    ASSERT_TRUE(whole_begin(&file, dir + "b.txt"));
    whole_drop(&file);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"a.txt"});
}

// A set is published in order; should a step fail, the files put in place
// before it are put back as they were (the old ones, or none) and the
// rest's temporaries are dropped.
TEST(WholeWrite, ASetIsNotLeftHalfThere)
{
    std::string dir = folder("set");
    int error = 0;
    ASSERT_TRUE(write_text(dir + "a.txt", "old a", &error));
    fs::create_directories(dir + "b.txt/inside");
    WholeSet set;
    ASSERT_TRUE(whole_set_add(&set, dir + "a.txt", "a", 1));
    ASSERT_TRUE(whole_set_add(&set, dir + "b.txt", "b", 1));
    ASSERT_TRUE(whole_set_add(&set, dir + "c.txt", "c", 1));
    EXPECT_FALSE(whole_set_publish(&set));
    EXPECT_EQ(set.failed.path, dir + "b.txt");
    EXPECT_NE(set.failed.error, 0);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(file_text(dir + "a.txt"), "old a");

    fs::remove_all(dir + "b.txt");
    fs::remove(dir + "a.txt");
    ASSERT_TRUE(whole_set_add(&set, dir + "a.txt", "a", 1));
    ASSERT_TRUE(whole_set_add(&set, dir + "b.txt", "b", 1));
    EXPECT_TRUE(whole_set_publish(&set));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.txt", "b.txt"}));
    // A file that cannot be made is named; dropping the set leaves nothing.
    ASSERT_TRUE(whole_set_add(&set, dir + "c.txt", "c", 1));
    EXPECT_FALSE(whole_set_add(&set, dir + "missing/d.txt", "d", 1));
    EXPECT_EQ(set.failed.path, dir + "missing/d.txt");
    EXPECT_EQ(whole_reason(set.failed.error), "No such file or directory");
    whole_set_drop(&set);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// A folder in a set: exchanged with the old one along with the files, and
// put back with them when a later member fails.
TEST(WholeWrite, ASetHoldsAFolder)
{
    std::string dir = folder("set_folder");
    int error = 0;
    fs::create_directories(dir + "x");
    ASSERT_TRUE(write_text(dir + "x/page", "old page", &error));
    ASSERT_TRUE(write_text(dir + "index", "old index", &error));
    for (bool fails : {true, false}) {
        fs::create_directories(dir + ".tmp-x");
        ASSERT_TRUE(write_text(dir + ".tmp-x/page", "new page", &error));
        if (fails) fs::create_directories(dir + "blocked/inside");
        WholeSet set;
        whole_set_add_folder(&set, dir + ".tmp-x", dir + "x");
        ASSERT_TRUE(whole_set_add(&set, dir + "index", "new index", 9));
        if (fails) {
            ASSERT_TRUE(whole_set_add(&set, dir + "blocked", "b", 1));
        }
        EXPECT_EQ(whole_set_publish(&set), !fails);
        const char *state = fails ? "old" : "new";
        EXPECT_EQ(file_text(dir + "x/page"), std::string(state) + " page");
        EXPECT_EQ(file_text(dir + "index"), std::string(state) + " index");
        fs::remove_all(dir + "blocked");
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"index", "x"}));
    }
}

// A process ended by SIGTERM, SIGINT or SIGHUP at any moment while it
// publishes sets over and over leaves one whole set (every file from the
// same round) and no temporary or old file beside it.
TEST(WholeWrite, ASignalLeavesOneWholeSet)
{
    std::string dir = folder("signal");
    const char *names[] = {"a", "b", "c", "d", "e"};
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int trial = 0; trial < 30; trial++) {
        pid_t writer = fork();
        if (writer == 0) {
            std::string big(20000 + trial * 997, 'x');
            for (int round = 0;; round++) {
                WholeSet set;
                set.sync = false;
                for (const char *name : names) {
                    std::string text = std::to_string(round) + big;
                    if (!whole_set_add(&set, dir + name, text.data(), text.size())) _exit(3);
                }
                if (!whole_set_publish(&set)) _exit(4);
            }
        }
        usleep(2000 + (trial * 7919) % 20000);
        kill(writer, signals[trial % 3]);
        int status = 0;
        waitpid(writer, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        std::vector<std::string> left = names_in(dir);
        if (left.empty()) continue; // ended before the first set was whole
        ASSERT_EQ(left, (std::vector<std::string>{"a", "b", "c", "d", "e"})) << "trial " << trial;
        std::string first = file_text(dir + "a");
        for (const char *name : names) EXPECT_EQ(file_text(dir + name), first) << name << ", trial " << trial;
    }
}

TEST(WholeWrite, AFolderIsExchangedWhole)
{
    std::string dir = folder("folder");
    fs::create_directories(dir + ".tmp-x");
    int error = 0;
    ASSERT_TRUE(write_text(dir + ".tmp-x/page", "first", &error));
    ASSERT_TRUE(whole_folder_publish(dir + ".tmp-x", dir + "x"));
    fs::create_directories(dir + ".tmp-x");
    ASSERT_TRUE(write_text(dir + ".tmp-x/page", "second", &error));
    ASSERT_TRUE(whole_folder_publish(dir + ".tmp-x", dir + "x"));
    EXPECT_EQ(file_text(dir + "x/page"), "second");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"x"});
    whole_folder_remove(dir + "x", dir + ".tmp-x");
    EXPECT_TRUE(names_in(dir).empty());
}

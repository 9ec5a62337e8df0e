// Whole-or-nothing writes: a failure leaves what was there and no
// temporary behind.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// As the write stands: a symbolic link at the name is replaced by the new
// file, and the file it pointed to keeps its bytes.
TEST(WholeWrite, ALinkAtTheNameIsReplaced)
{
    std::string dir = folder("link");
    int error = 0;
    ASSERT_TRUE(write_text(dir + "target.txt", "target", &error));
    ASSERT_EQ(symlink("target.txt", (dir + "link.txt").c_str()), 0);
    ASSERT_TRUE(write_text(dir + "link.txt", "new", &error));
    EXPECT_FALSE(fs::is_symlink(dir + "link.txt"));
    EXPECT_EQ(file_text(dir + "link.txt"), "new");
    EXPECT_EQ(file_text(dir + "target.txt"), "target");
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

// A set is published in order; should a rename fail, the ones published
// before it go too (the old files they replaced are not kept) and the
// rest's temporaries are dropped.
TEST(WholeWrite, ASetIsNotLeftHalfThere)
{
    std::string dir = folder("set");
    fs::create_directories(dir + "b.txt/inside");
    WholeSet set;
    ASSERT_TRUE(whole_set_add(&set, dir + "a.txt", "a", 1));
    ASSERT_TRUE(whole_set_add(&set, dir + "b.txt", "b", 1));
    ASSERT_TRUE(whole_set_add(&set, dir + "c.txt", "c", 1));
    EXPECT_FALSE(whole_set_publish(&set));
    EXPECT_EQ(set.failed.path, dir + "b.txt");
    EXPECT_NE(set.failed.error, 0);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"b.txt"});

    fs::remove_all(dir + "b.txt");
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

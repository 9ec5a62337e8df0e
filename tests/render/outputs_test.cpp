// Where talvo_render's picture goes: never over a file it reads, through a
// device, FIFO or link rather than in place of it, and on a full disk not
// at all, with the system's reason and the old picture kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "tests/fixture.h"
#include "tests/render/render_run.h"

static std::string listing(const std::string &dir)
{
    return command_output("ls -lA --time-style=+ " + dir);
}

static bool is_png(const std::string &path)
{
    return read_text(path).compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

// An output that is one of the character's files, by any name, is refused
// before anything is written; every file keeps its bytes.
TEST(Outputs, NeverOverItsOwnInput)
{
    std::string dir = test_dir();
    ASSERT_EQ(link((dir + "tester.skin").c_str(), (dir + "hard.png").c_str()), 0);
    ASSERT_EQ(symlink("tester.motn", (dir + "soft.png").c_str()), 0);
    // A picture's output named as another kind of file is refused for its
    // name first (the options' check), before any file is opened.
    struct Case {
        const char *args, *file;
        bool named_as_other_kind;
    } cases[] = {
        {"--thumbnail 64 tester.real tester.real", "tester.real", false},
        {"--thumbnail 64 kep.bed tester.skel", "tester.skel", false},
        {"kep.bed -o tester.real", "tester.real", true},
        {"kep.bed -o kep.bed", "kep.bed", true},
        {"kep.bed -o hard.png", "hard.png", false},
        {"kep.bed --turntable -o soft.png.gif", nullptr, false},
        {"kep.bed -o soft.png", "soft.png", false},
    };
    ASSERT_EQ(symlink("tester.motn", (dir + "soft.png.gif").c_str()), 0);
    std::string files[] = {"kep.bed", "tester.real", "tester.skin", "tester.skel", "tester.motn"};
    std::string before[5];
    for (int i = 0; i < 5; i++) before[i] = read_text(dir + files[i]);
    std::string listed = listing(dir);
    for (const Case &c : cases) {
        Outcome run = render(dir, c.args);
        std::string file = c.file ? c.file : "soft.png.gif";
        EXPECT_EQ(run.status, 2) << c.args;
        if (c.named_as_other_kind)
            EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
                      "talvo_render: bad value for -o: " + file + " (a picture or a sheet is written as .png)\n")
                << c.args;
        else
            EXPECT_EQ(run.err, "talvo_render: " + file + ": can't write: it is one of the files read\n") << c.args;
        for (int i = 0; i < 5; i++) EXPECT_EQ(read_text(dir + files[i]), before[i]) << c.args << ": " << files[i];
        EXPECT_EQ(listing(dir), listed) << c.args;
    }
}

// A FIFO gets the picture through it and stays a FIFO (one nobody reads is
// refused at once); a device stays a device; a link stays and its target
// gets the picture.
TEST(Outputs, DevicesFifosAndLinksAreWrittenThrough)
{
    std::string dir = test_dir();
    ASSERT_EQ(mkfifo((dir + "pipe").c_str(), 0600), 0);
    for (const char *args : {"kep.bed --size 64x48 -o pipe", "--thumbnail 32 kep.bed pipe"}) {
        Outcome run = render(dir, args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_EQ(run.err, "talvo_render: pipe: can't write: it is a FIFO nobody reads\n") << args;
    }
    // The reader is there before the renderer opens the FIFO (a reader
    // started beside it might come too late, and then wait for ever); the
    // small picture fits the pipe's buffer, read once the renderer is done.
    int reader = open((dir + "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Outcome run = render(dir, "kep.bed --size 64x48 -o pipe");
    EXPECT_EQ(run.status, 0) << run.err;
    std::string got;
    char block[4096];
    for (ssize_t n; (n = read(reader, block, sizeof block)) > 0;) got.append(block, (size_t)n);
    close(reader);
    EXPECT_EQ(got.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << got.size() << " bytes through the FIFO";
    struct stat st;
    ASSERT_EQ(lstat((dir + "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    mkdir((dir + "real").c_str(), 0700);
    ASSERT_EQ(symlink("real/picture.png", (dir + "link.png").c_str()), 0);
    run = render(dir, "kep.bed --size 64x48 -o link.png");
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(lstat((dir + "link.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(is_png(dir + "real/picture.png"));
    EXPECT_EQ(command_output("ls -A " + dir + "real"), "picture.png");

    if (geteuid() != 0) GTEST_SKIP() << "a device needs root to make";
    // The null device, made here (never the machine's own).
    ASSERT_EQ(mknod((dir + "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(symlink("null", (dir + "null.gif").c_str()), 0);
    for (const char *args :
         {"kep.bed --size 64x48 -o null", "kep.bed --size 64x48 --turntable=4 -o null.gif", "--thumbnail 32 kep.bed null"}) {
        run = render(dir, args);
        EXPECT_EQ(run.status, 0) << args << ": " << run.err;
        ASSERT_EQ(lstat((dir + "null").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << args;
    }
}

// A full disk: a small file system of the test's own where it may mount
// one, else a file-size limit (its signal ignored, so that a write fails as
// on a full disk). The old picture stays, the line gives the system's
// reason, and no temporary is left.
TEST(Outputs, AFullDiskKeepsTheOldPicture)
{
    std::string dir = test_dir();
    std::string small = dir + "small";
    mkdir(small.c_str(), 0700);
    bool mounted = geteuid() == 0 && mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") == 0;
    Outcome run = render(dir, "kep.bed --size 32x24 -o small/out.png");
    ASSERT_EQ(run.status, 0) << run.err;
    run = render(dir, "kep.bed --size 32x24 --turntable=2 -o small/out.gif");
    ASSERT_EQ(run.status, 0) << run.err;
    std::string png = read_text(small + "/out.png"), gif = read_text(small + "/out.gif");
    std::string limit = "trap '' XFSZ; ulimit -f 2; ";
    if (mounted) {
        command_output("dd if=/dev/zero of=" + small + "/filler bs=4k 2>/dev/null");
        limit = "";
    }
    const char *reason = mounted ? "No space left on device" : "File too large";
    struct Case {
        const char *args, *file;
    } cases[] = {
        {"kep.bed --size 800x600 -o small/out.png", "small/out.png"},
        {"kep.bed --sheet-all --size 400x300 -o small/out.png", "small/out.png"},
        {"kep.bed --size 400x300 --turntable=6 -o small/out.gif", "small/out.gif"},
    };
    std::string listed = listing(small);
    for (const Case &c : cases) {
        run = run_in(dir, limit + "env -u DISPLAY " + RENDER_BINARY + " " + c.args);
        EXPECT_EQ(run.status, 2) << c.args;
        EXPECT_EQ(run.err, std::string("talvo_render: ") + c.file + ": can't write: " + reason + "\n") << c.args;
        EXPECT_EQ(read_text(small + "/out.png"), png) << c.args;
        EXPECT_EQ(read_text(small + "/out.gif"), gif) << c.args;
        EXPECT_EQ(listing(small), listed) << c.args;
    }
    if (mounted) umount(small.c_str());
}

// The 100,000-triangle character under limits of the address space where
// the OpenGL driver cannot start and where it faults while drawing: each
// run ends with a line of why, never with the temporary left or the old
// picture touched. (Between these and enough, the driver may wait for ever
// for threads it could not start: no limit of that band is tried.) (A sanitizer's shadow memory needs more than
// any of these limits.)
TEST(Outputs, AMemoryLimitEndsWithALineAndLeavesNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more than the limits";
#endif
    std::string dir = test_dir();
    ASSERT_EQ(run_in(dir, std::string(TALVO_DEMO_CHARACTER) + " --stress 100000 stress").status, 0);
    ASSERT_TRUE(write_text(dir + "old.png", "the old picture"));
    for (int megabytes : {150, 250}) {
        for (const char *mode : {"", "--sheet-all"}) {
            std::string args = std::string("stress/kep.bed ") + mode + " -o old.png";
            Outcome run = run_in(dir, "ulimit -v " + std::to_string(megabytes * 1000) + "; timeout 120 env -u DISPLAY " +
                                          RENDER_BINARY + " " + args);
            SCOPED_TRACE(std::to_string(megabytes) + " MB: " + args);
            if (run.status == 0) continue; // enough for this one
            EXPECT_NE(run.status, 124) << "no end";
            EXPECT_FALSE(run.err.empty());
            EXPECT_EQ(read_text(dir + "old.png"), "the old picture");
            EXPECT_EQ(command_output("ls -A " + dir + " | grep -c part"), "0");
        }
    }
}

// "--" ends the options, in both forms of the command line.
TEST(Outputs, DoubleDashEndsTheOptions)
{
    std::string dir = test_dir();
    ASSERT_EQ(run_in(dir, "cp kep.bed ./-k.bed").status, 0);
    for (const char *args : {"--size 32x24 -o a.png -- -k.bed", "--thumbnail 32 -- -k.bed b.png", "--thumbnail -- 32 -k.bed c.png"}) {
        Outcome run = render(dir, args);
        EXPECT_EQ(run.status, 0) << args << ": " << run.err;
    }
    EXPECT_TRUE(is_png(dir + "a.png") && is_png(dir + "b.png") && is_png(dir + "c.png"));
}

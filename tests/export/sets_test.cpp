// The exporter's .gltf with its .bin and textures, and the importer's five
// files, are each one set: a failure, a full disk or a signal at any moment
// leaves the old set whole or the new one, never a mix and no temporary;
// neither tool writes over a file it reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/fixture.h"

extern char **environ;

namespace {

std::string folder(const std::string &name)
{
    std::string dir = fixture_dir() + "sets_" + name + "/";
    EXPECT_EQ(command_run("rm -rf " + dir + " && mkdir -p " + dir).status, 0);
    return dir;
}

// Every file of the folder by name, with its bytes.
std::map<std::string, std::string> files_of(const std::string &dir)
{
    std::map<std::string, std::string> files;
    std::string names = command_output("ls -A " + dir);
    size_t at = 0;
    while (at < names.size()) {
        size_t end = names.find('\n', at);
        if (end == std::string::npos) end = names.size();
        std::string name = names.substr(at, end - at);
        files[name] = file_text(dir + name);
        at = end + 1;
    }
    return files;
}

CommandRun exporter(const std::string &args)
{
    return command_run(std::string(TALVO_EXPORT) + " " + args);
}

CommandRun importer(const std::string &args)
{
    return command_run(std::string(TALVO_IMPORT) + " " + args);
}

// Two exports of the demo that differ in every file but the textures: the
// sets a run may leave.
struct TwoSets {
    std::string dir;
    std::map<std::string, std::string> a, b;
};

void two_exports(TwoSets *sets, const std::string &name)
{
    sets->dir = folder(name);
    std::string a = sets->dir + "a/", b = sets->dir + "b/";
    ASSERT_EQ(command_run("mkdir -p " + a + " " + b).status, 0);
    ASSERT_EQ(exporter(std::string(TALVO_DEMO_BED) + " " + a + "out.gltf").status, 0);
    ASSERT_EQ(exporter(std::string("--scale 2 -t 0.5 ") + TALVO_DEMO_BED + " " + b + "out.gltf").status, 0);
    sets->a = files_of(a);
    sets->b = files_of(b);
    ASSERT_NE(sets->a["out.bin"], sets->b["out.bin"]);
    ASSERT_NE(sets->a["out.gltf"], sets->b["out.gltf"]);
}

// Runs the command and ends it with the signal after the delay.
int run_signalled(const std::vector<std::string> &args, int delay_us, int signal_number)
{
    std::vector<char *> argv;
    for (const std::string &arg : args) argv.push_back((char *)arg.c_str());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&actions);
    usleep(delay_us);
    kill(pid, signal_number);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

} // namespace

// A rename that fails (the .gltf's name taken by a folder) puts back the
// .bin and textures it had already replaced: the user's older files stay.
TEST(ExportSets, AFailedExportKeepsTheOlderFiles)
{
    TwoSets sets;
    two_exports(&sets, "failed");
    std::string out = sets.dir + "out/";
    ASSERT_EQ(command_run("cp -r " + sets.dir + "a " + out).status, 0);
    // The older .gltf moved aside for a folder of its name.
    ASSERT_EQ(command_run("mv " + out + "out.gltf " + sets.dir + "older.gltf && mkdir " + out + "out.gltf").status, 0);
    std::map<std::string, std::string> before = files_of(out);
    CommandRun run = exporter(std::string("--scale 2 -t 0.5 ") + TALVO_DEMO_BED + " " + out + "out.gltf");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "talvo_export: " + out + "out.gltf: can't write: Is a directory\n");
    EXPECT_EQ(files_of(out), before);
}

// A full disk (a small file system of the test's own where it may mount
// one, else a file-size limit): the system's reason, the old set kept.
TEST(ExportSets, AFullDiskKeepsTheOldSet)
{
    TwoSets sets;
    two_exports(&sets, "full");
    std::string out = sets.dir + "small";
    ASSERT_EQ(command_run("mkdir -p " + out).status, 0);
    bool mounted = geteuid() == 0 && mount("tmpfs", out.c_str(), "tmpfs", 0, "size=2m") == 0;
    ASSERT_EQ(command_run("cp " + sets.dir + "a/* " + out).status, 0);
    std::string limit = "trap '' XFSZ; ulimit -f 64; ", reason = "File too large";
    if (mounted) {
        command_output("dd if=/dev/zero of=" + out + "/filler bs=4k 2>/dev/null; rm -f " + out + "/out_0.png");
        command_output("dd if=/dev/zero of=" + out + "/filler2 bs=1k count=4 2>/dev/null");
        limit = "";
        reason = "No space left on device";
    }
    std::map<std::string, std::string> before = files_of(out);
    CommandRun run = command_run(limit + TALVO_EXPORT + " --scale 2 -t 0.5 " + TALVO_DEMO_BED + " " + out + "/out.gltf");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(": can't write: " + reason + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(files_of(out), before);
    if (mounted) umount(out.c_str());
}

// SIGTERM, SIGINT or SIGHUP at any moment of an export over an older one.
TEST(ExportSets, ASignalLeavesOneWholeSet)
{
    TwoSets sets;
    two_exports(&sets, "signal");
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    std::string out = sets.dir + "out/";
    for (int trial = 0; trial < 40; trial++) {
        ASSERT_EQ(command_run("rm -rf " + out + " && cp -r " + sets.dir + "a " + out).status, 0);
        int status = run_signalled({TALVO_EXPORT, "--scale", "2", "-t", "0.5", TALVO_DEMO_BED, out + "out.gltf"},
                                   (trial * 7919) % 40000, signals[trial % 3]);
        std::map<std::string, std::string> left = files_of(out);
        EXPECT_TRUE(left == sets.a || left == sets.b)
            << "trial " << trial << ", status " << status << ": " << command_output("ls -A " + out);
    }
}

// The importer's five files: the same, for a model imported over another.
TEST(ImportSets, ASignalLeavesOneWholeCharacter)
{
    TwoSets sets;
    two_exports(&sets, "import");
    std::string a = sets.dir + "ca/", b = sets.dir + "cb/", out = sets.dir + "out/";
    ASSERT_EQ(importer(sets.dir + "a/out.gltf " + a + "x.bed").status, 0);
    ASSERT_EQ(importer(sets.dir + "b/out.gltf " + b + "x.bed").status, 0);
    std::map<std::string, std::string> old_set = files_of(a), new_set = files_of(b);
    ASSERT_EQ(old_set.size(), 5u);
    ASSERT_NE(old_set["x_real.iff"], new_set["x_real.iff"]);
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int trial = 0; trial < 40; trial++) {
        ASSERT_EQ(command_run("rm -rf " + out + " && cp -r " + a + " " + out).status, 0);
        int status = run_signalled({TALVO_IMPORT, sets.dir + "b/out.gltf", out + "x.bed"}, (trial * 7919) % 70000,
                                   signals[trial % 3]);
        std::map<std::string, std::string> left = files_of(out);
        EXPECT_TRUE(left == old_set || left == new_set)
            << "trial " << trial << ", status " << status << ": " << command_output("ls -A " + out);
    }
}

// Neither tool writes over a file it reads, by any name: refused in one
// line, every file as it was.
TEST(ToolSets, NeverOverTheirOwnInput)
{
    TwoSets sets;
    two_exports(&sets, "input");
    std::string dir = sets.dir + "a/";
    // A character whose shape file is out.bin; a model whose buffer is
    // named as the importer's skin file would be.
    ASSERT_EQ(command_run("cd " + dir + " && cp " + TALVO_DEMO_BED + " ../kep.bed && cp $(dirname " + TALVO_DEMO_BED +
                          ")/kep_*.iff .. && sed 's/kep_real.iff/a\\/out.bin/' ../kep.bed > ../shape.bed && "
                          "cp out.bin y_skin.iff && sed 's/\"out.bin\"/\"y_skin.iff\"/' out.gltf > model.gltf && "
                          "cp ../kep_real.iff out.bin")
                  .status,
              0);
    std::map<std::string, std::string> before = files_of(dir);
    struct Case {
        CommandRun run;
        std::string line;
    } cases[] = {
        {exporter(sets.dir + "shape.bed " + dir + "out.gltf"), "talvo_export: " + dir + "out.bin: can't write: it is one of the files read\n"},
        {importer(dir + "model.gltf " + dir + "y.bed"), "talvo_import: " + dir + "y_skin.iff: cannot write it: it is one of the files read\n"},
        {importer(dir + "model.gltf " + dir + "model.gltf"), "talvo_import: " + dir + "model.gltf: cannot write it: it is one of the files read\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.run.status, 2) << c.line;
        EXPECT_EQ(c.run.err, c.line);
    }
    EXPECT_EQ(files_of(dir), before);
}

// demo_character's five files and tga2png's picture on a disk that cannot
// hold them (a file-size limit): the old ones stay, one line says why.
TEST(SmallToolSets, DemoCharacterAndTga2pngKeepTheOldFiles)
{
    std::string dir = folder("small_tools");
    ASSERT_EQ(command_run(std::string(TALVO_DEMO_CHARACTER) + " " + dir).status, 0);
    std::map<std::string, std::string> before = files_of(dir);
    ASSERT_EQ(before.size(), 5u);
    const std::string limit = "trap '' XFSZ; ulimit -f 64; ";
    CommandRun run = command_run(limit + TALVO_DEMO_CHARACTER + " --stress 20000 " + dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "demo_character: " + dir + "/kep_real.iff: cannot write it: File too large\n");
    EXPECT_EQ(files_of(dir), before);

    // A picture of noise, so that its PNG is as large as its pixels.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = (char)200, tga[14] = (char)200, tga[16] = 24;
    uint32_t seed = 1;
    for (int i = 0; i < 200 * 200 * 3; i++) tga += (char)((seed = seed * 1103515245u + 12345u) >> 16);
    std::string pictures = folder("tga2png");
    ASSERT_TRUE(write_text(pictures + "in.tga", tga));
    ASSERT_TRUE(write_text(pictures + "in.png", "the old picture"));
    run = command_run(limit + TALVO_TGA2PNG + " " + pictures + "in.tga");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "tga2png: " + pictures + "in.png: File too large\n");
    run = command_run(std::string(TALVO_TGA2PNG) + " " + pictures + "in.tga " + pictures + "in.tga");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "tga2png: " + pictures + "in.tga: it is one of the files read\n");
    EXPECT_EQ(files_of(pictures), (std::map<std::string, std::string>{{"in.png", "the old picture"}, {"in.tga", tga}}));
}

// "--" ends the options of every tool: a file whose name starts with "-"
// is then taken as a file. A name with control characters stays on the one
// line of a refusal, escaped.
TEST(ToolArguments, DoubleDashAndControlCharactersInNames)
{
    std::string dir = folder("arguments");
    ASSERT_EQ(command_run("cd " + dir + " && cp " + TALVO_DEMO_BED + " $(dirname " + TALVO_DEMO_BED + ")/kep_*.iff . && cp kep.bed ./-k.bed").status, 0);
    std::string in = "cd " + dir + " && ";
    struct Case {
        std::string command, made;
    } cases[] = {
        {std::string(TALVO_EXPORT) + " -- -k.bed -o.glb", "-o.glb"},
        {std::string(TALVO_IMPORT) + " -- -o.glb -i.bed", "-i.bed"},
    };
    for (const Case &c : cases) {
        CommandRun run = command_run(in + c.command);
        EXPECT_EQ(run.status, 0) << c.command << "\n" << run.err;
        EXPECT_EQ(command_run(in + "test -f ./" + c.made).status, 0) << c.command;
    }
    struct Refused {
        std::string command, line;
    } refused[] = {
        {std::string(TALVO_EXPORT) + " kep.bed 'a\nb/x.gltf'", "talvo_export: a\\nb/x_0.png: can't write: No such file or directory\n"},
        {std::string(TALVO_IMPORT) + " $'no\\tsuch\\x1b.glb' x.bed", "talvo_import: no\\tsuch\\x1b.glb: cannot be read: No such file or directory\n"},
    };
    for (const Refused &r : refused) {
        CommandRun run = command_run("bash -c \"" + in + r.command + "\"");
        EXPECT_EQ(run.status, 2) << r.command;
        EXPECT_EQ(run.err, r.line) << r.command;
    }
}

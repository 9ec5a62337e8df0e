// The commands as the package installs them: the build is installed into a
// private prefix and every command there is run as a user runs it, for the
// conventions they share (--help, --version, usage errors), their manual
// pages and their shell completion.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/consumer.h"
#include "tests/fixture.h"

static bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Single quotes for the shell.
static std::string shell_quoted(const std::string &text)
{
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the shell command line in the folder, with nothing on its standard
// input, and collects its status and both streams.
static CommandRun run_in(const std::string &dir, const std::string &command)
{
    return command_run("cd " + shell_quoted(dir) + " && { " + command + "\n} </dev/null");
}

// A new empty folder, so that no command finds a file it could act on.
static std::string empty_dir(const std::string &name)
{
    std::string dir = fixture_dir() + name;
    mkdir(dir.c_str(), 0700);
    return dir;
}

// The prefix the build is installed into, once for the process.
static const std::string &prefix()
{
    static std::string path;
    if (path.empty()) {
        path = fixture_dir() + "prefix";
        CommandRun install = run_in("/", std::string(TALVO_CMAKE) + " --install " + shell_quoted(TALVO_BUILD_DIR) + " --prefix " +
                                      shell_quoted(path));
        if (install.status != 0) {
            fprintf(stderr, "cmake --install failed:\n%s%s", install.out.c_str(), install.err.c_str());
            abort();
        }
    }
    return path;
}

static std::string bin(const std::string &command)
{
    return prefix() + "/bin/" + command;
}

static std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

static std::vector<std::string> folder_entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// ---- the conventions, a row per installed command

struct Command {
    const char *name;
    bool needs_argument; // without arguments it is a usage error
    bool own_parsing;    // keeps its historic parsing: an unknown word is a file to open
};

static const Command COMMANDS[] = {
    // opens kep.bed in the current folder, as its usage says; any other word
    // is the description to open, so an unknown option ends in its fatal report
    {"talvo", false, true},
    {"talvo_export", true, false},
    {"talvo_inspect", true, false},
    {"talvo_render", true, false},
    {"talvo_import", true, false},
    {"demo_character", false, false}, // writes into the current folder, as its usage says
    {"tga2png", true, false},
};

// The usage line: "usage: NAME ..." as the first word of a line.
static bool has_usage_line(const std::string &text, const std::string &name)
{
    for (const std::string &line : lines_of(text))
        if (line.rfind("usage: " + name, 0) == 0) return true;
    return false;
}

// A usage error: status 2, nothing on standard output, one line naming what
// is wrong (containing expected) and then the usage on standard error.
static std::string usage_error_problem(const CommandRun &run, const std::string &name, const std::string &expected)
{
    std::vector<std::string> err = lines_of(run.err);
    if (run.status != 2) return "status " + std::to_string(run.status) + ", not 2";
    if (!run.out.empty()) return "standard output is not empty: " + run.out;
    if (err.size() < 2 || err[0].rfind("usage:", 0) == 0 || err[0].find(expected) == std::string::npos ||
        err[1].rfind("usage: " + name, 0) != 0)
        return "standard error is not one line naming '" + expected + "' and then the usage:\n" + run.err;
    return "";
}

static std::vector<std::string> convention_problems(const Command &c)
{
    std::vector<std::string> problems;
    std::string dir = empty_dir(std::string("conventions_") + c.name);
    auto note = [&](const std::string &args, const std::string &problem) {
        if (!problem.empty()) problems.push_back(std::string(c.name) + " " + args + ": " + problem);
    };

    CommandRun help = run_in(dir, bin(c.name) + " --help");
    note("--help", help.status != 0                   ? "status " + std::to_string(help.status) + ", not 0"
                   : !has_usage_line(help.out, c.name) ? "no line 'usage: " + std::string(c.name) + "' on stdout"
                   : !help.err.empty()                 ? "standard error is not empty: " + help.err
                                                       : "");

    CommandRun version = run_in(dir, bin(c.name) + " --version");
    std::string first = lines_of(version.out).empty() ? "" : lines_of(version.out)[0];
    note("--version", version.status != 0 ? "status " + std::to_string(version.status) + ", not 0"
                      : first.find(c.name) == std::string::npos || first.find(TALVO_VERSION) == std::string::npos
                          ? "the first line does not name the command and " TALVO_VERSION ": " + version.out
                          : "");

    CommandRun unknown = run_in(dir, bin(c.name) + " --no-such-option");
    if (c.own_parsing)
        note("--no-such-option", unknown.status != 2 ? "status " + std::to_string(unknown.status) + ", not 2" : "");
    else
        note("--no-such-option", usage_error_problem(unknown, c.name, "--no-such-option"));

    if (c.needs_argument) {
        CommandRun bare = run_in(dir, bin(c.name));
        note("(no arguments)", usage_error_problem(bare, c.name, ""));
        if (!folder_entries(dir).empty()) note("(no arguments)", "it wrote into the current folder");
    }
    return problems;
}

class Conventions : public testing::TestWithParam<Command> {};

TEST_P(Conventions, HelpVersionAndUsageErrors)
{
    const Command &c = GetParam();
    if (!exists(bin(c.name))) GTEST_SKIP() << c.name << " is not installed by this build";
    std::vector<std::string> problems = convention_problems(c);
    std::string all;
    for (const std::string &p : problems) all += p + "\n";
    EXPECT_TRUE(problems.empty()) << all;
}

INSTANTIATE_TEST_SUITE_P(Installed, Conventions, testing::ValuesIn(COMMANDS),
                         [](const testing::TestParamInfo<Command> &info) { return std::string(info.param.name); });

// Wrong values and arguments of the commands' own options; and the command
// that is given a file that does not exist says so without the usage.
TEST(Commands, WrongArgumentsAreReportedOnOneLine)
{
    std::string dir = empty_dir("wrong");
    struct Case {
        const char *command, *args, *message;
    } cases[] = {
        {"demo_character", "--stress", "demo_character: --stress needs a triangle count"},
        {"demo_character", "--stress 0", "demo_character: --stress takes a triangle count from 1 to 4000000, not 0"},
        {"demo_character", "--stress 12x", "not 12x"},
        {"demo_character", "a b", "demo_character: unexpected argument b"},
        {"tga2png", "a.tga b.png c", "tga2png: unexpected argument c"},
        {"tga2png", "-x", "tga2png: unknown option -x"},
        {"talvo_inspect", "-x kep.bed", "talvo_inspect: unknown option -x"},
        // the importer's time from pose to pose: an hour at most
        {"talvo_import", "a.glb b.bed -t 3600.001", "talvo_import: -t needs a time in seconds up to 3600, not 3600.001"},
        {"talvo_import", "-t 1e9 a.glb b.bed", "talvo_import: -t needs a time in seconds up to 3600, not 1e9"},
    };
    for (const Case &c : cases) {
        if (!exists(bin(c.command))) continue;
        std::string problem = usage_error_problem(run_in(dir, bin(c.command) + " " + c.args), c.command, c.message);
        EXPECT_EQ(problem, "") << c.command << " " << c.args;
    }
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{}) << "a wrong command line acted on something";

    // The bound itself is a time the importer takes: it goes on to the model.
    if (exists(bin("talvo_import"))) {
        CommandRun hour = run_in(dir, bin("talvo_import") + " -t 3600 a.glb b.bed");
        EXPECT_EQ(hour.status, 2);
        EXPECT_EQ(hour.err, "talvo_import: a.glb: cannot be read: No such file or directory\n");
    }

    CommandRun missing = run_in(dir, bin("tga2png") + " missing.tga");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "tga2png: cannot open missing.tga\n");
}

// The installed writer, inspector and converter on what they make: the
// demo character written into the current folder by default, read back.
TEST(Commands, DemoCharacterInspectedAndScreenshotConverted)
{
    std::string dir = empty_dir("demo");
    CommandRun demo = run_in(dir, bin("demo_character"));
    ASSERT_EQ(demo.status, 0) << demo.err;
    EXPECT_EQ(folder_entries(dir),
              (std::vector<std::string>{"kep.bed", "kep_motn.iff", "kep_real.iff", "kep_skel.iff", "kep_skin.iff"}));
    if (exists(bin("talvo_inspect"))) {
        CommandRun inspect = run_in(dir, bin("talvo_inspect") + " -- kep.bed");
        EXPECT_EQ(inspect.status, 0) << inspect.err;
        EXPECT_NE(inspect.out.find("  \"STAND_2\" 17 limbs"), std::string::npos) << inspect.out;
    }

    // A 2 x 1 picture, bottom row first: the PNG lands beside it by default.
    std::string tga(18, '\0');
    tga[2] = 2, tga[12] = 2, tga[14] = 1, tga[16] = 24;
    tga += std::string("\x00\x00\xff\x00\xff\x00", 6);
    FILE *file = fopen((dir + "/Shot.TGA").c_str(), "wb");
    ASSERT_TRUE(file);
    fwrite(tga.data(), 1, tga.size(), file);
    fclose(file);
    CommandRun convert = run_in(dir, bin("tga2png") + " Shot.TGA");
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_EQ(file_text(dir + "/Shot.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    // After "--" every word is a file, even one that starts with a dash.
    ASSERT_EQ(rename((dir + "/Shot.TGA").c_str(), (dir + "/-shot.tga").c_str()), 0);
    CommandRun dashed = run_in(dir, bin("tga2png") + " -- -shot.tga -v");
    EXPECT_EQ(dashed.status, 0) << dashed.err;
    EXPECT_EQ(file_text(dir + "/-v").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// The folder named is made with its missing parents; one that a file
// stands in the way of is refused, naming the part that cannot be made.
TEST(Commands, DemoCharacterMakesParentFolders)
{
    std::string dir = empty_dir("demo-parents");
    for (const char *folder : {"a/b/c", "x//y/", "a/b/d"}) {
        CommandRun demo = run_in(dir, bin("demo_character") + " " + folder);
        ASSERT_EQ(demo.status, 0) << folder << ": " << demo.err;
        EXPECT_EQ(folder_entries(dir + "/" + folder).size(), 5u) << folder;
    }
    ASSERT_EQ(run_in(dir, "touch f").status, 0);
    CommandRun blocked = run_in(dir, bin("demo_character") + " f/g/h");
    EXPECT_EQ(blocked.status, 2);
    EXPECT_EQ(blocked.err, "demo_character: cannot create f/g: Not a directory\n");
}

// The installed viewer opens the demo character written by the installed
// writer: with no arguments it reads kep.bed in the current folder, shows
// its window, and q ends it with status 0.
TEST(Commands, ViewerOpensTheDemoCharacter)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    std::string dir = empty_dir("viewer");
    ASSERT_EQ(run_in(dir, bin("demo_character")).status, 0);
    std::string out = fixture_dir() + "viewer.out";
    pid_t viewer = fork();
    if (viewer == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen(out.c_str(), "w", stdout)) _exit(99);
        execl(bin("talvo").c_str(), "talvo", (char *)nullptr);
        _exit(98);
    }
    CommandRun window = run_in(dir, "timeout 30 xdotool search --sync --onlyvisible --name 'TALVO Player' | head -n 1");
    std::string id = window.out.substr(0, window.out.find('\n'));
    if (id.empty()) {
        kill(viewer, SIGKILL);
        waitpid(viewer, nullptr, 0);
        FAIL() << "the viewer opened no window: " << window.err;
    }
    run_in(dir, "xdotool key --window " + id + " q");
    int status = 0;
    waitpid(viewer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_NE(file_text(out).find("keys: \n"), std::string::npos) << "the help text was not printed";
}

// ---- manual pages and completion

// Every installed command has its manual page and its completion file, and
// every page renders without a warning, in groff's strictest mode and as
// man and lintian render it.
TEST(Installed, ManualPagesRenderWithoutWarnings)
{
    NEED_CONSUMER(TALVO_MAN_PAGES ? "" : consumer_message("pandoc") + ": no manual pages were built");
    NEED_CONSUMER(consumer_program("man"));
    NEED_CONSUMER(consumer_program("groff"));
    std::vector<std::string> commands = folder_entries(prefix() + "/bin");
    ASSERT_FALSE(commands.empty());
    for (const std::string &command : commands)
        EXPECT_TRUE(exists(prefix() + "/share/man/man1/" + command + ".1.gz")) << "no manual page for " << command;
    EXPECT_TRUE(exists(prefix() + "/share/man/man5/talvo.5.gz"));

    std::string dir = empty_dir("man");
    for (const char *section : {"man1", "man5"}) {
        for (const std::string &page : folder_entries(prefix() + "/share/man/" + section)) {
            std::string path = shell_quoted(prefix() + "/share/man/" + section + "/" + page);
            CommandRun groff = run_in(dir, "zcat " + path + " | groff -t -ww -man -z");
            EXPECT_EQ(groff.status, 0) << page;
            EXPECT_EQ(groff.err, "") << page;
            CommandRun man = run_in(dir, "LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " +
                                      path + " >/dev/null");
            EXPECT_EQ(man.status, 0) << page;
            EXPECT_EQ(man.err, "") << page;
        }
    }
    // The NAME line as apropos and lintian read it.
    CommandRun whatis = run_in(dir, "lexgrog " + shell_quoted(prefix() + "/share/man/man1/talvo.1.gz"));
    EXPECT_NE(whatis.out.find(": \"talvo - view an animated, skinned character\""), std::string::npos)
        << whatis.out << whatis.err;
}

// Completion as bash-completion runs it: the installed file is loaded for
// the command, the line is completed in a folder of a few files.
TEST(Installed, CompletionOffersOptionsAndFiles)
{
    const char *library = "/usr/share/bash-completion/bash_completion";
    NEED_CONSUMER(consumer_path(library, "bash-completion"));
    std::vector<std::string> commands = folder_entries(prefix() + "/bin");
    for (const std::string &command : commands)
        EXPECT_TRUE(exists(prefix() + "/share/bash-completion/completions/" + command)) << "no completion for "
                                                                                         << command;

    std::string dir = empty_dir("complete");
    ASSERT_EQ(run_in(dir, "mkdir sub && touch b.txt shot.tga out.glb && " + bin("demo_character") + " >/dev/null")
                  .status,
              0);
    struct Case {
        const char *line, *expected;
    } cases[] = {
        {"talvo ", "kep.bed sub/"},
        {"talvo -", "--draw --frames --from --help --one-thread --version -i -m -n -r -s -v"},
        {"talvo --draw ", "buffers lists"},
        {"talvo kep.bed -m W", "WALK WAVE"},
        {"talvo_export ", "kep.bed sub/"},
        {"talvo_export -t 1 kep.bed ", "out.glb sub/"},
        {"talvo_export --scale 0.01 -m WAVE kep.bed ", "out.glb sub/"},
        {"talvo_export kep.bed -m W", "WALK WAVE"},
        {"talvo_inspect --", "-- --help --version"},
        {"demo_character ", "sub/"},
        {"demo_character --", "--help --stress --version"},
        {"tga2png ", "shot.tga sub/"},
    };
    for (const Case &c : cases) {
        std::string line = c.line;
        std::string command = line.substr(0, line.find(' '));
        if (!exists(bin(command))) continue;
        // The motions are listed by the inspector.
        if (line.find(" -m ") != std::string::npos && !exists(bin("talvo_inspect"))) continue;
        // The completion function that the file registers for the command,
        // called with the words of the line as bash hands them over.
        std::string script = "export LC_ALL=C; source " + std::string(library) + "; source " +
                             shell_quoted(prefix() + "/share/bash-completion/completions/" + command) +
                             "; PATH=" + shell_quoted(prefix() + "/bin") + ":$PATH; COMP_LINE=" + shell_quoted(line) +
                             "; COMP_POINT=${#COMP_LINE}; read -ra COMP_WORDS <<<\"$COMP_LINE\"; "
                             "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                             "f=$(complete -p " + command + " | sed -n 's/.*-F \\([^ ]*\\).*/\\1/p'); "
                             "$f " + command + " \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"; "
                             "for w in \"${COMPREPLY[@]}\"; do [[ -d $w ]] && w=$w/; printf '%s\\n' \"$w\"; done | sort";
        CommandRun run = run_in(dir, "bash -c " + shell_quoted(script));
        std::string words;
        for (const std::string &w : lines_of(run.out)) words += (words.empty() ? "" : " ") + w;
        EXPECT_EQ(words, c.expected) << c.line << "\n" << run.err;
    }
}

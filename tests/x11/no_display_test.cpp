// The viewer started where there is no X display: GLUT's own line, which
// names the program as it was started (not one of its arguments), and
// status 1, after the help the start-up prints.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/fixture.h"
#include "tests/x11/character.h"

TEST(NoDisplay, GlutNamesTheProgram)
{
    std::string dir = fixture_dir() + "no_display/";
    mkdir(dir.c_str(), 0700);
    write_character(dir);
    for (const char *args : {"", "other.bed -m WAVE", "-v kep.bed"}) {
        CommandRun run = command_run("cd " + dir + " && env -u DISPLAY " + TALVO_BINARY + " " + args);
        EXPECT_EQ(run.status, 1) << args;
        EXPECT_EQ(run.err, std::string("freeglut (") + TALVO_BINARY + "): failed to open display ''\n") << args;
        EXPECT_NE(run.out.find("keys:"), std::string::npos) << args;
    }
}

// Test fixtures: files written by the format writer into a private folder,
// commands run with their output collected, and near-equality checks for
// vectors and quaternions.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "lib/math3d.h"
#include "write/iffwrite.h"

// Writes bytes to a file of that name in this process's fixture folder and
// returns its path; the path text lives for the whole process.
const char *fixture_file(const std::string &name, const Bytes &bytes);
const char *fixture_text(const std::string &name, const std::string &text);
// The fixture folder, ending in a slash.
const std::string &fixture_dir();

// What a command run in a child process left: its status and both streams.
struct CommandRun {
    int status; // exit status, or -1 if it did not exit normally
    std::string out, err;
};

// Runs the shell command line and collects its exit status and both streams.
CommandRun command_run(const std::string &command);
// Runs body in a child process and returns its exit status and standard
// error: the viewer's own report for a file, to compare with a tool's.
CommandRun child_run(const std::function<void()> &body);
// A shell command line's standard output, trailing newlines taken off.
std::string command_output(const std::string &command);
// The number that follows the first before in a command's report (such as
// "posed within "); -1 where the report does not say before.
double report_figure(const std::string &report, const char *before);
// Seconds of the monotonic clock.
double now(void);
// Polls every 10 ms until ready() holds or the seconds have passed; the
// last answer of ready().
bool wait_for(double seconds, const std::function<bool()> &ready);
// The whole file (empty when it cannot be read).
std::string file_text(const std::string &path);
Bytes file_bytes_of(const std::string &path);

// Runs statement in a child process and expects exit status 2 with stderr
// matching the regular expression.
#define EXPECT_FATAL(statement, regex) EXPECT_EXIT(statement, ::testing::ExitedWithCode(2), regex)

::testing::AssertionResult vec3_near(const Vec3 &a, const Vec3 &b, float tolerance = 1e-4f);
::testing::AssertionResult quat_near(const Quaternion &a, const Quaternion &b, float tolerance = 1e-5f);
#define EXPECT_VEC3_NEAR(a, b) EXPECT_TRUE(vec3_near(a, b))
#define EXPECT_QUAT_NEAR(a, b) EXPECT_TRUE(quat_near(a, b))

// Test fixtures: files written by the format writer into a private folder,
// and near-equality checks for vectors and quaternions.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "lib/math3d.h"
#include "testkit/iffwrite.h"

// Writes bytes to a file of that name in this process's fixture folder and
// returns its path; the path text lives for the whole process.
const char *fixture_file(const std::string &name, const Bytes &bytes);
const char *fixture_text(const std::string &name, const std::string &text);
// The fixture folder, ending in a slash.
const std::string &fixture_dir();

// Runs statement in a child process and expects exit status 2 with stderr
// matching the regular expression.
#define EXPECT_FATAL(statement, regex) EXPECT_EXIT(statement, ::testing::ExitedWithCode(2), regex)

::testing::AssertionResult vec3_near(const Vec3 &a, const Vec3 &b, float tolerance = 1e-4f);
::testing::AssertionResult quat_near(const Quaternion &a, const Quaternion &b, float tolerance = 1e-5f);
#define EXPECT_VEC3_NEAR(a, b) EXPECT_TRUE(vec3_near(a, b))
#define EXPECT_QUAT_NEAR(a, b) EXPECT_TRUE(quat_near(a, b))

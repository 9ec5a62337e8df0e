// A consumer is a program or package outside this build that a test hands
// an output to, as a user would: f3d, assimp, the npm modules, pandoc, a
// browser, a thumbnail daemon. Where one is missing, a plain ctest run skips
// the test with a message saying what to install; the test command
// (tests/run.sh) installs every consumer and sets TALVO_REQUIRE_CONSUMERS=1,
// under which a missing one fails the test instead, so that a consumer that
// went missing cannot pass unnoticed there.
//
//     TEST(Export, DemoInF3d)
//     {
//         NEED_CONSUMER(consumer_program("f3d"));
//         NEED_CONSUMER(consumer_path(modules + "/three", "three (npm)"));
//         ...
//
// Whole ctest tests (a script, a program found when configuring) use the
// CMake function talvo_consumer_test (tests/CMakeLists.txt) instead.
#pragma once

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

inline bool consumers_required(void)
{
    const char *value = getenv("TALVO_REQUIRE_CONSUMERS");
    return value && strcmp(value, "1") == 0;
}

inline std::string consumer_message(const std::string &what)
{
    return what + " is not installed (tests/run.sh installs it)";
}

// "" when the program is found on PATH, else the message naming it.
inline std::string consumer_program(const std::string &program)
{
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return "";
        start = end + 1;
    }
    return consumer_message(program);
}

// "" when the file or folder exists, else the message naming what provides it.
inline std::string consumer_path(const std::string &path, const std::string &provider)
{
    if (access(path.c_str(), F_OK) == 0) return "";
    return consumer_message(provider) + ": no " + path;
}

// Ends the test where missing (a message from the functions above) is not
// empty: skipped with the message, or failed with it when consumers are
// required.
#define NEED_CONSUMER(missing)                                                                                         \
    do {                                                                                                               \
        const std::string consumer_missing_ = (missing);                                                               \
        if (consumer_missing_.empty()) break;                                                                          \
        if (consumers_required()) FAIL() << consumer_missing_;                                                         \
        GTEST_SKIP() << consumer_missing_;                                                                             \
    } while (0)

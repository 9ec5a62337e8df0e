// Running the tools as a user does, and the small character they are run on.
#pragma once

#include <functional>
#include <string>

#include "testkit/iffwrite.h"

struct ToolRun {
    int status; // exit status, or -1 if the tool did not exit normally
    std::string out, err;
};

// Runs the shell command line and collects its exit status and both streams.
ToolRun tool_run(const std::string &command);
// Runs body in a child process and returns its exit status and standard
// error: the viewer's own report for a file, to compare with a tool's.
ToolRun child_run(const std::function<void()> &body);
std::string file_text(const std::string &path);
Bytes file_bytes_of(const std::string &path);

// Writes the fixture character (four files and a description) into the
// fixture folder under the given name and returns the description's path.
//
// Skeleton: limb 0 a root; limb 1 on it, length 10; limb 2 on limb 1, length
// 6, offset (1, 0, 0), rest turned a quarter about z; limb 3 on the root,
// length 8, rest turned about x and z. Shape: 12 vertices, 3 bound to each
// limb; 2 line faces, 3 triangles (2 textured, one with the transparent
// texture), 2 quads (1 textured). Motions in file order: "walk" (3 poses,
// PRLE), "wave" (2 poses, POSE), "short" (3 limbs: fewer than the skeleton),
// "still" (0 poses).
std::string fixture_character(const std::string &name);
// The smallest character: one root limb, one untextured triangle, no motion.
std::string fixture_minimal(const std::string &name);

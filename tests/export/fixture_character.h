// The small characters the tools are run on.
#pragma once

#include <string>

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

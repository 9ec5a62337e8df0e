// The test character: a textured body with a raised arm, a transparent
// pane in front of it and a ground line, on a three-limb skeleton, with two
// motions. Model units: x right, z up, y into the screen.
//
//   body   quad  x -30..30,  z 0..100,  y 10   texture 0: 4 x 4 checker,
//                                              rows 0-1 WHITE / RED, rows 2-3 GREEN / CYAN
//   arm    quad  x 30..90,   z 95..105, y 10   texture 1: 20 x 10 of ARM (padded to 32 x 16)
//   pane   tris  (-30, 0) (0, 0) (-30, 40) in x, z; y -10   texture 2: 2 x 2 transparent
//   ground line  (-40, 0, -10) to (40, 0, -10)
//
// Limbs: 0 root at the origin; 1 the spine from (0, 0, 0) up to (0, 0, 100);
// 2 the arm from the shoulder (30, 0, 100) 60 units along +x; a pose angle Z
// of n raises it by n x 1.40625 degrees towards +z.
// Motions in file order: STAND_2 (arm at 32, 64), WAVE (arm at 0, 16, 48).
#pragma once

#include <stdint.h>

#include <string>

#include "lib/math3d.h"

// Palette indices of the texture colours.
enum CharacterColour : uint8_t { WHITE = 159, RED = 224, GREEN = 192, CYAN = 127, ARM = 72 };

// Shape bounds: Centre (25, 0, 47.5), largest extent 130.
const Vec3 CHARACTER_CENTRE = {25.0f, 0.0f, 47.5f};
const float CHARACTER_EXTENT = 130.0f;
// Where the arm turns, and its middle at rest.
const Vec3 SHOULDER = {30.0f, 0.0f, 100.0f};
const Vec3 ARM_MIDDLE = {60.0f, 10.0f, 100.0f};

// Writes kep.bed, other.bed and the four data files into dir (ending in a
// slash); empty.bed names a motion file without motions.
void write_character(const std::string &dir);

// The fixture characters, written with the format writer.
#include "tests/export/fixture_character.h"

#include <vector>

#include "tests/fixture.h"

// Builds small characters as in-memory records, turns each part into its own file and ties the
// four files together with a description that names them. Every file name starts with the caller's
// name, so characters with different names can share the fixture folder. The inspector tests
// compare sizes, offsets, bounds and counts with this data, so changing a number here changes
// their expected text.
std::string fixture_character(const std::string &name)
{
    std::vector<Limb> limbs = {make_limb(-1, 0), make_limb(0, 10), make_limb(1, 6, 1, 0, 0), make_limb(0, 8)};
    limb_skel_angle(&limbs[2], 0, 0, 64);
    limb_skel_angle(&limbs[3], 100, 0, 40);
    limb_pose_angle(&limbs[1], 10, 20, 30);

    ShapeRecords real;
    real.name = "fixture";
    real.vertices = {{2, 2, 0},   {-2, 2, 0},  {-2, 8, 1}, {0, 11, 2}, {-4, 11, 2}, {-4, 9, -2},
                     {3, -3, 3}, {5, -6, 1}, {4, -2, -1}, {0, 0, -3}, {1, -1, -3}, {-1, 1, 3}};
    // One entry per vertex, in vertex order, giving its limb: vertices 0 to 2 follow limb 1, 3 to
    // 5 limb 2, 6 to 8 limb 3 and 9 to 11 the root.
    std::vector<int16_t> skin = {1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0};
    real.lines = {line_face(9, 10), line_face(6, 7)};
    real.tris = {tris_face(0, 1, 2), tris_face(6, 7, 8), tris_face(9, 10, 11)};
    real.quads = {quad_face(3, 4, 5, 2), quad_face(0, 2, 5, 3)};
    // A map names its face first, then its texture: triangle 0 uses texture 0, triangle 2 uses
    // texture 1, and triangle 1 stays untextured.
    real.tris_maps = {tris_map(0, 0, {0, 0}, {4, 0}, {4, 2}), tris_map(2, 1, {0, 0}, {2, 0}, {2, 2})};
    real.quad_maps = {quad_map(0, 0, {0, 0}, {2, 0}, {2, 1}, {0, 1})};
    real.textures = {{"body", 4, 2, {0, 1, 2, 127, 128, 159, 160, 254}},
                     {"mask", 2, 2, {255, 192, 224, 255}, true}};

    MotionRecord walk = motion_record("walk", 4, 3);
    // The cast wraps at 256: limb 3, pose 2, k 2 gives 111 + 122 + 46 = 279, stored as 23.
    for (int l = 0; l < 4; l++)
        for (int p = 0; p < 3; p++)
            for (int k = 0; k < 3; k++) motion_angle(walk, k, l, p) = (uint8_t)(37 * l + 61 * p + 23 * k);
    MotionRecord wave = motion_record("wave", 4, 2);
    wave.pose_chunk = true;
    motion_angle(wave, 2, 1, 0) = 200;
    motion_angle(wave, 0, 2, 1) = 90;
    motion_angle(wave, 1, 0, 1) = 128;
    MotionRecord short_motion = motion_record("short", 3, 3);
    MotionRecord still = motion_record("still", 4, 0);

    std::string dir = name + "_";
    fixture_file(dir + "real.iff", real_file(real));
    fixture_file(dir + "skel.iff", skel_file(limbs));
    fixture_file(dir + "skin.iff", skin_file(skin));
    fixture_file(dir + "motn.iff", motn_file({walk, wave, short_motion, still}));
    return fixture_text(name + ".bed", bed_text(dir + "real.iff", dir + "skin.iff", dir + "skel.iff", dir + "motn.iff"));
}

// Three vertices, all bound to limb 0.
std::string fixture_minimal(const std::string &name)
{
    ShapeRecords real;
    real.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}};
    real.tris = {tris_face(0, 1, 2)};
    std::string dir = name + "_";
    fixture_file(dir + "real.iff", real_file(real));
    fixture_file(dir + "skel.iff", skel_file({make_limb(-1, 0)}));
    fixture_file(dir + "skin.iff", skin_file({0, 0, 0}));
    fixture_file(dir + "motn.iff", motn_file({}));
    return fixture_text(name + ".bed", bed_text(dir + "real.iff", dir + "skin.iff", dir + "skel.iff", dir + "motn.iff"));
}

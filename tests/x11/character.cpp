// The test character, written with the format writer.
#include "tests/x11/character.h"

#include <stdlib.h>

#include "write/iffwrite.h"

// Builds a small shape, a three-limb skeleton, its skin and two motions in memory and writes them
// to disk for the viewer tests. Each builder returns finished bytes, which write_character hands
// to write_or_abort, so a failed write ends the process. The builders share no variables but must
// agree on numbering: the skin holds one entry per shape vertex, in vertex order, and each entry
// is a limb's position in the skeleton's list.
static Bytes filled(int count, uint8_t index)
{
    return Bytes((size_t)count, index);
}

static Bytes body_checker(void)
{
    const uint8_t rows[4][4] = {{WHITE, RED, WHITE, RED},
                                {RED, WHITE, RED, WHITE},
                                {GREEN, CYAN, GREEN, CYAN},
                                {CYAN, GREEN, CYAN, GREEN}};
    return Bytes(&rows[0][0], &rows[0][0] + 16);
}

static Bytes character_shape(void)
{
    ShapeRecords shape;
    shape.name = "tester";
    shape.vertices = {
        {-30, 10, 100}, {30, 10, 100}, {30, 10, 0},   {-30, 10, 0},   // body 0..3
        {30, 10, 105},  {90, 10, 105}, {90, 10, 95},  {30, 10, 95},   // arm 4..7
        {-30, -10, 0},  {0, -10, 0},   {-30, -10, 40},                // pane 8..10
        {-40, 0, -10},  {40, 0, -10},                                 // ground 11, 12
    };
    shape.lines = {line_face(11, 12)};
    shape.tris = {tris_face(8, 9, 10)};
    shape.quads = {quad_face(0, 1, 2, 3), quad_face(4, 5, 6, 7)};
    shape.tris_maps = {tris_map(0, 2, {0, 2}, {2, 2}, {0, 0})};
    // First corner top-left: v counts bitmap rows downwards, the picture's top first.
    shape.quad_maps = {quad_map(0, 0, {0, 0}, {4, 0}, {4, 4}, {0, 4}),
                      quad_map(1, 1, {0, 0}, {20, 0}, {20, 10}, {0, 10})};
    shape.textures = {{"body", 4, 4, body_checker()},
                     {"arm", 20, 10, filled(200, ARM)},
                     {"pane", 2, 2, filled(4, 255)}};
    return real_file(shape);
}

static Bytes character_skeleton(void)
{
    Limb root = make_limb(-1, 0);
    Limb spine = make_limb(0, 100);
    // 64 x 1.40625 is 90 degrees; the arm's 192 below is 270, a quarter turn the other way.
    limb_skel_angle(&spine, 64, 0, 0); // +y turned up to +z
    Limb arm = make_limb(1, 60, 30, 0, 0);
    limb_skel_angle(&arm, 0, 0, 192);  // within the spine's frame, out along +x
    return skel_file({root, spine, arm});
}

static Bytes character_skin(void)
{
    // Vertices 0 to 3 and 8 to 10 (body and pane) follow the spine, 4 to 7 the arm; 11 and 12 stay
    // with the root, so raising the arm leaves the ground line alone.
    return skin_file({1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 0, 0});
}

static MotionRecord arm_motion(const std::string &name, const std::vector<uint8_t> &arm_z)
{
    MotionRecord motion = motion_record(name, 3, (int)arm_z.size());
    // The list's length sets the number of poses: {0, 16, 48} makes three, with the arm at 0, 22.5
    // and 67.5 degrees.
    for (size_t p = 0; p < arm_z.size(); p++) motion_angle(motion, 2, 2, (int)p) = arm_z[p];
    return motion;
}

static void write_or_abort(const std::string &path, const Bytes &bytes)
{
    if (!write_bytes(path, bytes)) abort();
}

void write_character(const std::string &dir)
{
    write_or_abort(dir + "tester.real", character_shape());
    write_or_abort(dir + "tester.skel", character_skeleton());
    write_or_abort(dir + "tester.skin", character_skin());
    write_or_abort(dir + "tester.motn", motn_file({arm_motion("STAND_2", {32, 64}), arm_motion("WAVE", {0, 16, 48})}));
    write_or_abort(dir + "none.motn", motn_file({}));
    std::string text = bed_text("tester.real", "tester.skin", "tester.skel", "tester.motn");
    if (!write_text(dir + "kep.bed", text) || !write_text(dir + "other.bed", text) ||
        !write_text(dir + "empty.bed", bed_text("tester.real", "tester.skin", "tester.skel", "none.motn")))
        abort();
}

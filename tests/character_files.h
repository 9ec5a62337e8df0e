// A small character written with the format writer into the fixture folder,
// for the tests that load whole characters side by side.
#pragma once

#include <string>
#include <vector>

#include "tests/fixture.h"
#include "write/iffwrite.h"

// The four files of a character called name: NAME_real.iff (a triangle and
// a quad), NAME_skin.iff, NAME_skel.iff (a root and one limb of length 10)
// and NAME_motn.iff with the motions given, in file order, each of 2 poses
// that turn the limb by its index in the list and the pose. The shape can be
// replaced, to damage the file read last.
inline void character_files(const std::string &name, const std::vector<std::string> &motions,
                            const Bytes *real = nullptr)
{
    ShapeRecords shape;
    shape.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}};
    shape.tris = {tris_face(0, 1, 2)};
    shape.quads = {quad_face(3, 4, 5, 6)};
    std::vector<MotionRecord> records;
    for (size_t i = 0; i < motions.size(); i++) {
        MotionRecord m = motion_record(motions[i], 2, 2);
        for (int p = 0; p < 2; p++) motion_angle(m, 2, 1, p) = (uint8_t)(16 * i + 8 * p);
        records.push_back(m);
    }
    fixture_file(name + "_real.iff", real ? *real : real_file(shape));
    fixture_file(name + "_skin.iff", skin_file({0, 0, 0, 1, 1, 1, 1}));
    fixture_file(name + "_skel.iff", skel_file({make_limb(-1, 0), make_limb(0, 10)}));
    fixture_file(name + "_motn.iff", motn_file(records));
}

// character_files and a description NAME.bed naming them; its path.
inline std::string character_bed(const std::string &name, const std::vector<std::string> &motions,
                                 const Bytes *real = nullptr)
{
    character_files(name, motions, real);
    return fixture_text(name + ".bed", bed_text(name + "_real.iff", name + "_skin.iff", name + "_skel.iff",
                                                name + "_motn.iff"));
}

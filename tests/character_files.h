// A small character written with the format writer into the fixture folder,
// for the tests that load whole characters side by side, and the names of
// the motions a load gave.
#pragma once

#include <string>
#include <vector>

#include "lib/motn.h"
#include "tests/fixture.h"
#include "write/iffwrite.h"

// The motion names of a list, in list order (head is its head node).
inline std::vector<std::string> motion_names(const Motn *head)
{
    std::vector<std::string> names;
    for (const Motn *m = head->next; m; m = m->next) names.push_back(m->motn.Name);
    return names;
}

// The four files of a character called name from its records:
// NAME_real.iff (or the bytes real, to damage the file read last),
// NAME_skin.iff, NAME_skel.iff and NAME_motn.iff.
inline void character_record_files(const std::string &name, const ShapeRecords &shape, const std::vector<int16_t> &skin,
                                   const std::vector<Limb> &limbs, const std::vector<MotionRecord> &motions,
                                   const Bytes *real = nullptr)
{
    fixture_file(name + "_real.iff", real ? *real : real_file(shape));
    fixture_file(name + "_skin.iff", skin_file(skin));
    fixture_file(name + "_skel.iff", skel_file(limbs));
    fixture_file(name + "_motn.iff", motn_file(motions));
}

// A description NAME.bed naming the four files of the character called
// name; its path.
inline std::string character_description(const std::string &name)
{
    return fixture_text(name + ".bed", bed_text(name + "_real.iff", name + "_skin.iff", name + "_skel.iff",
                                                name + "_motn.iff"));
}

// character_record_files and the description naming them; its path.
inline std::string character_record_bed(const std::string &name, const ShapeRecords &shape,
                                        const std::vector<int16_t> &skin, const std::vector<Limb> &limbs,
                                        const std::vector<MotionRecord> &motions)
{
    character_record_files(name, shape, skin, limbs, motions);
    return character_description(name);
}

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
    character_record_files(name, shape, {0, 0, 0, 1, 1, 1, 1}, {make_limb(-1, 0), make_limb(0, 10)}, records, real);
}

// character_files and a description NAME.bed naming them; its path.
inline std::string character_bed(const std::string &name, const std::vector<std::string> &motions,
                                 const Bytes *real = nullptr)
{
    character_files(name, motions, real);
    return character_description(name);
}

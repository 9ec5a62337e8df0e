// The inspector's walk: for an IFF file the chunk tree, then what the
// viewer's reader of its form type makes of it; for a character description
// its four files in loading order and the binding. A damaged file shows its
// tree up to the damage, then the reader's fatal report ends the walk (exit
// status 2, or the fatal-report hook's way out).
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "lib/character.h"

// expected: the form type the file's slot in a description asks for
// ("REAL", "SKEL", "SKIN", "MOTN"), so that a file of another type draws the
// viewer's own report; null reads the file by its own form type.
void inspect_iff(FILE *out, const char *path, const char *expected);
void inspect_bed(FILE *out, const char *path);

// What a loaded character holds, as the inspector sums it up: for a
// program that lists characters (no state kept, so threads may sum up
// characters of their own at once).
struct CharacterSummary {
    std::string shape;        // the shape's name
    int32_t vertices;
    int32_t line_faces, triangle_faces, quad_faces;
    int32_t textured_faces;   // triangles and quads drawn with a texture
    int32_t textures;
    int32_t limbs;
    struct Motion {
        std::string name;
        int32_t poses;
    };
    std::vector<Motion> motions; // in the viewer's order
};

void inspect_summary(const Character *character, CharacterSummary *summary);
// The summary's line in the inspector's report of a description:
// "character: V vertices bound to L limbs; T of F triangle and quad faces textured".
void inspect_summary_print(FILE *out, const CharacterSummary *summary);
// The summary of the description at path, loaded with character_try_load
// (safe on several threads at once); false, with the reader's fatal report
// as the viewer prints it in *report, for a character that does not load.
bool inspect_summary_of(const char *path, CharacterSummary *summary, std::string *report);

// The inspector's summary of a character: what the gallery's index and
// pages show of it.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/character.h"

struct SummaryMotion {
    std::string name;  // as text: invalid UTF-8 replaced, as the export names its animation
    std::string bytes; // the name as stored, as the renderer's -m takes it (not kept in JSON)
    int poses;
};

struct SummaryTexture {
    std::string name;
    int width, height;
};

struct Summary {
    int vertices;
    int line_faces, triangle_faces, quad_faces;
    int limbs;
    std::vector<SummaryMotion> motions;   // in the viewer's order
    std::vector<SummaryTexture> textures;
    std::vector<std::string> files;       // the four files the description names, as the reader found them
    // The figure's box over every step of every motion, in model.glb's
    // space (metres, y up): x0, y0, z0, x1, y1, z1; empty when unknown. The
    // live view is framed on it, as the sheet and the animations are over
    // their poses. Written to summary.json only.
    std::vector<double> box;
};

// The summary of a loaded character, with the four files its description
// names; the motions in the viewer's order (the last in the file first).
void summary_from_character(const Character *character, Summary *summary);
// A name from a data file (raw bytes) as text: invalid UTF-8 replaced by
// U+FFFD, as the exporter's JSON writes it.
std::string summary_text(const char *bytes, size_t size);
// Triangle, quad and line faces together.
int summary_faces(const Summary *summary);

void to_json(nlohmann::json &j, const Summary &summary);
void from_json(const nlohmann::json &j, Summary &summary);

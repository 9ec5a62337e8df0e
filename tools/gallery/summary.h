// The inspector's summary of a character: what the gallery's index and
// pages show of it.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct SummaryMotion {
    std::string name;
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
};

// Reads the summary from talvo_inspect's report on a description: the
// files it names, the shape's counts and textures, the limbs and the
// motions. Fields the text lacks stay zero or empty.
void summary_from_inspect(const std::string &text, Summary *summary);
// Triangle, quad and line faces together.
int summary_faces(const Summary *summary);

void to_json(nlohmann::json &j, const Summary &summary);
void from_json(const nlohmann::json &j, Summary &summary);

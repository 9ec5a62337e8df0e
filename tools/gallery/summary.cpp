/*
 * Turns the inspector's text report into a Summary and carries that Summary to and from JSON. The
 * parser goes line by line and remembers which section it is in, because an indented line means a
 * file or a motion only under the right heading. The JSON functions are the pair nlohmann::json
 * finds by argument type, so a key changed in one must be changed in the other.
 */
#include "tools/gallery/summary.h"

#include <stdio.h>
#include <string.h>

#include <sstream>

// The report's lines this reads, as talvo_inspect writes them:
//   NAME.bed: character description     then "  KEY path" for each file
//   shape "NAME": V vertices, L line faces, T triangle faces, Q quad faces
//     texture I "NAME" W x H
//   skeleton: N limbs
//   motions: N, ...                      then "  "NAME" L limbs, P poses"
void summary_from_inspect(const std::string &text, Summary *summary)
{
    *summary = Summary{};
    std::istringstream in(text);
    std::string line;
    enum { NONE, BED, MOTIONS } section = NONE;
    while (std::getline(in, line)) {
        const char *s = line.c_str();
        // The field widths in the patterns below, 255 and 4, leave one byte in these buffers for
        // the terminating zero.
        char name[256], key[5];
        int a, b, c, d, index;
        if (line.size() > 24 && line.compare(line.size() - 23, 23, ": character description") == 0) {
            section = BED;
        } else if (section == BED && sscanf(s, "  %4s %n", key, &a) == 1 && strlen(key) == 4 && a < (int)line.size()) {
            // %n put the path's offset in a, so the path is cut from the line itself and keeps its
            // spaces: for "  ABCD x/y z" a is 7 and "x/y z" is stored.
            summary->files.push_back(line.substr(a));
        } else if (sscanf(s, "shape \"%255[^\"]\": %d vertices, %d line faces, %d triangle faces, %d quad faces", name, &a,
                          &b, &c, &d) == 5) {
            summary->vertices = a, summary->line_faces = b, summary->triangle_faces = c, summary->quad_faces = d;
            section = NONE;
        } else if (sscanf(s, "  texture %d \"%255[^\"]\" %d x %d", &index, name, &a, &b) == 4) {
            summary->textures.push_back({name, a, b});
        } else if (sscanf(s, "skeleton: %d limbs", &a) == 1) {
            summary->limbs = a;
            section = NONE;
        } else if (sscanf(s, "motions: %d", &a) == 1) {
            section = MOTIONS;
        } else if (section == MOTIONS && sscanf(s, "  \"%255[^\"]\" %d limbs, %d poses", name, &a, &b) == 3) {
            summary->motions.push_back({name, b});
        } else {
            // An empty line ends the file list. Were BED still in force, a line starting with
            // shape would match the file pattern first, as key "shap" and a path starting with
            // "e".
            section = section == BED && line.empty() ? NONE : section;
        }
    }
}

int summary_faces(const Summary *summary)
{
    return summary->line_faces + summary->triangle_faces + summary->quad_faces;
}

void to_json(nlohmann::json &j, const Summary &summary)
{
    j = {{"vertices", summary.vertices}, {"line_faces", summary.line_faces},
         {"triangle_faces", summary.triangle_faces}, {"quad_faces", summary.quad_faces},
         {"limbs", summary.limbs}, {"motions", nlohmann::json::array()}, {"textures", nlohmann::json::array()},
         {"files", summary.files}};
    for (const SummaryMotion &m : summary.motions) j["motions"].push_back({{"name", m.name}, {"poses", m.poses}});
    for (const SummaryTexture &t : summary.textures)
        j["textures"].push_back({{"name", t.name}, {"width", t.width}, {"height", t.height}});
}

void from_json(const nlohmann::json &j, Summary &summary)
{
    // Emptied first, since the lists below are appended to. A missing key gives its default, but a
    // string where a number belongs makes value() throw.
    summary = Summary{};
    summary.vertices = j.value("vertices", 0);
    summary.line_faces = j.value("line_faces", 0);
    summary.triangle_faces = j.value("triangle_faces", 0);
    summary.quad_faces = j.value("quad_faces", 0);
    summary.limbs = j.value("limbs", 0);
    for (const auto &m : j.value("motions", nlohmann::json::array()))
        summary.motions.push_back({m.value("name", ""), m.value("poses", 0)});
    for (const auto &t : j.value("textures", nlohmann::json::array()))
        summary.textures.push_back({t.value("name", ""), t.value("width", 0), t.value("height", 0)});
    summary.files = j.value("files", std::vector<std::string>());
}

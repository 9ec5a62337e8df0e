/*
 * Turns a loaded character into the counts, names and file paths the gallery shows, and carries
 * them to and from JSON. Names pass through summary_text on the way in, so the motion and texture
 * names that to_json stores can be dumped later without an encoding error. The trip through JSON
 * is not exact: a motion's raw name and the box do not come back.
 */
#include "tools/gallery/pages/summary.h"

#include <string.h>

#include "tools/inspect/inspect_walk.h"


void summary_from_character(const Character *c, Summary *summary)
{
    *summary = Summary{};
    CharacterSummary counts;
    inspect_summary(c, &counts);
    summary->vertices = counts.vertices;
    summary->line_faces = counts.line_faces;
    summary->triangle_faces = counts.triangle_faces;
    summary->quad_faces = counts.quad_faces;
    summary->limbs = counts.limbs;
    for (const CharacterSummary::Motion &m : counts.motions)
        summary->motions.push_back({summary_text(m.name.data(), m.name.size()), m.name, m.poses});
    // The pages show each texture by name and size, which the counts leave out.
    const Real *real = c->retr->real;
    for (int32_t i = 0; i < real->TextureCount; i++) {
        const Texture *t = &real->TextureList[i];
        // strnlen stops at the field's size, so a name that fills the field without a terminator
        // is not read past it.
        summary->textures.push_back({summary_text(t->name, strnlen(t->name, sizeof t->name)), t->width, t->height});
    }
    summary->files = {c->bed->skin, c->bed->skel, c->bed->motn, c->bed->real};
}

std::string summary_text(const char *bytes, size_t size)
{
    nlohmann::json text = std::string(bytes, size);
    // A strict dump throws on invalid UTF-8; this one writes the replacement character, and
    // parsing the result undoes the quotes and escapes the dump added.
    return nlohmann::json::parse(text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)).get<std::string>();
}

int summary_faces(const Summary *summary)
{
    return summary->line_faces + summary->triangle_faces + summary->quad_faces;
}

void to_json(nlohmann::json &j, const Summary &summary)
{
    // The two lists start as explicit arrays, so a character without motions or textures still has
    // the keys, holding [].
    j = {{"vertices", summary.vertices}, {"line_faces", summary.line_faces},
         {"triangle_faces", summary.triangle_faces}, {"quad_faces", summary.quad_faces},
         {"limbs", summary.limbs}, {"motions", nlohmann::json::array()}, {"textures", nlohmann::json::array()},
         {"files", summary.files}};
    for (const SummaryMotion &m : summary.motions) j["motions"].push_back({{"name", m.name}, {"poses", m.poses}});
    for (const SummaryTexture &t : summary.textures)
        j["textures"].push_back({{"name", t.name}, {"width", t.width}, {"height", t.height}});
    if (summary.box.size() == 6)
        j["box"] = {{"min", {summary.box[0], summary.box[1], summary.box[2]}},
                    {"max", {summary.box[3], summary.box[4], summary.box[5]}}};
}

// A missing key reads as zero or empty, but one holding, say, a string where a number belongs
// throws.
void from_json(const nlohmann::json &j, Summary &summary)
{
    summary = Summary{};
    summary.vertices = j.value("vertices", 0);
    summary.line_faces = j.value("line_faces", 0);
    summary.triangle_faces = j.value("triangle_faces", 0);
    summary.quad_faces = j.value("quad_faces", 0);
    summary.limbs = j.value("limbs", 0);
    // JSON holds no raw name, so bytes gets the text too: where a byte was replaced, it differs
    // from the name as stored.
    for (const auto &m : j.value("motions", nlohmann::json::array()))
        summary.motions.push_back({m.value("name", ""), m.value("name", ""), m.value("poses", 0)});
    for (const auto &t : j.value("textures", nlohmann::json::array()))
        summary.textures.push_back({t.value("name", ""), t.value("width", 0), t.value("height", 0)});
    summary.files = j.value("files", std::vector<std::string>());
}

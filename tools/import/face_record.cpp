// The exporter's face record: which of the shape's faces each primitive's
// triangles come from, so that a model exported by talvo_export comes back
// face for face, in the faces' own order and with their first corners.
//
// A primitive's "extras": {"talvo_faces": "t0-11 q0-69 q75"} lists runs of
// face numbers in the order of its triangles: "t" a triangle of the shape
// (one glTF triangle), "q" a quad (the next two, (a, b, c) and (a, c, d)).
// The record is the model's own word, so it is checked whole against the
// triangles before any of it is used, and ignored (with a report line) when
// it does not match them: a model edited after export, or made to deceive.
#include <algorithm>

#include "tools/import/import_stages.h"

// Sets *why to what is wrong with the record; false.
static bool refuse(std::string *why, const std::string &text)
{
    *why = text;
    return false;
}

// Reads a face number at *p: digits only, below the faces a file can hold.
static bool number_read(const char **p, const char *end, int32_t *out)
{
    const char *start = *p;
    int64_t value = 0;
    while (*p < end && **p >= '0' && **p <= '9') {
        value = value * 10 + (**p - '0');
        if (value >= IMPORT_MAX_FACES) return false;
        (*p)++;
    }
    *out = (int32_t)value;
    return *p > start;
}

bool face_record_parse(const std::string &text, size_t triangle_count, std::vector<RecordedFace> *faces,
                       std::string *why)
{
    faces->clear();
    const char *p = text.data(), *end = p + text.size();
    size_t used = 0; // triangles named so far
    while (p < end) {
        if (!faces->empty() && *p++ != ' ') return refuse(why, "its runs are not separated by single spaces");
        if (p == end || (*p != 't' && *p != 'q')) return refuse(why, "a run does not start with t or q");
        bool quad = *p++ == 'q';
        int32_t first, last;
        if (!number_read(&p, end, &first)) return refuse(why, "a run has no face number, or one too large");
        last = first;
        if (p < end && *p == '-') {
            p++;
            if (!number_read(&p, end, &last))
                return refuse(why, "a run ends without a face number, or with one too large");
        }
        if (last < first) return refuse(why, "a run counts down");
        size_t run = (size_t)(last - first) + 1, per = quad ? 2 : 1;
        if (run > (triangle_count - used) / per)
            return refuse(why, "it names more faces than the primitive's " + std::to_string(triangle_count) +
                                   " triangles");
        used += run * per;
        for (int32_t n = first; n <= last; n++) faces->push_back(RecordedFace{quad, n});
    }
    if (used != triangle_count)
        return refuse(why, "it names faces for " + std::to_string(used) + " of the primitive's " +
                      std::to_string(triangle_count) + " triangles");
    return true;
}

RecordState face_record_read(const tinygltf::Primitive &prim, const std::vector<std::array<size_t, 3>> &tris,
                             std::vector<RecordedFace> *faces, std::string *why)
{
    if (!prim.extras.IsObject() || !prim.extras.Has("talvo_faces")) return RECORD_NONE;
    const tinygltf::Value &record = prim.extras.Get("talvo_faces");
    if (!record.IsString()) {
        refuse(why, "it is not a string");
        return RECORD_BAD;
    }
    if (prim.mode != TINYGLTF_MODE_TRIANGLES) {
        refuse(why, "its primitive is not a list of triangles");
        return RECORD_BAD;
    }
    if (!face_record_parse(record.Get<std::string>(), tris.size(), faces, why)) return RECORD_BAD;
    // A quad's two triangles are (a, b, c) and (a, c, d), as the exporter
    // writes them: the pair shares the diagonal from the first corner.
    size_t t = 0;
    for (const RecordedFace &face : *faces) {
        if (face.quad && (tris[t + 1][0] != tris[t][0] || tris[t + 1][1] != tris[t][2])) {
            refuse(why, "quad " + std::to_string(face.number) + "'s triangles do not share its diagonal");
            return RECORD_BAD;
        }
        t += face.quad ? 2 : 1;
    }
    return RECORD_OK;
}

// Every number of one kind once: the faces of the primitives together.
static bool numbers_distinct(std::vector<int32_t> numbers, const char *kind, std::string *why)
{
    std::sort(numbers.begin(), numbers.end());
    auto twice = std::adjacent_find(numbers.begin(), numbers.end());
    if (twice == numbers.end()) return true;
    *why = std::string(kind) + " " + std::to_string(*twice) + " is named twice";
    return false;
}

bool face_record_order(const std::vector<RecordedFace> &faces, const std::vector<Tri> &tris,
                       std::vector<FacePlace> *places, std::string *why)
{
    std::vector<int32_t> numbers[2];
    places->clear();
    size_t t = 0;
    for (const RecordedFace &face : faces) {
        size_t take = face.quad ? 2 : 1;
        if (take > tris.size() - t) return refuse(why, "it names more faces than there are triangles");
        if (face.quad && tris[t].texture != tris[t + 1].texture)
            return refuse(why, "quad " + std::to_string(face.number) + "'s triangles have different textures");
        numbers[face.quad].push_back(face.number);
        places->push_back(FacePlace{face.quad, face.number, t});
        t += take;
    }
    if (t != tris.size()) return refuse(why, "it leaves triangles without a face");
    if (!numbers_distinct(numbers[0], "triangle", why) || !numbers_distinct(numbers[1], "quad", why)) return false;
    // Triangles first, then quads, each list in the numbers' order: the
    // shape's own order, with the gaps of faces not exported closed.
    std::sort(places->begin(), places->end(), [](const FacePlace &a, const FacePlace &b) {
        return a.quad != b.quad ? !a.quad : a.number < b.number;
    });
    return true;
}

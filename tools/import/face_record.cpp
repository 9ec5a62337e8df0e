// The exporter's face record: which of the shape's faces each primitive's
// triangles come from, so that a model exported by talvo_export comes back
// face for face, in the faces' own order and with their first corners.
//
// A primitive's "extras": {"talvo_faces": "t0-11 q0-69 q75"} lists runs of
// face numbers in the order of its triangles (tools/gltf/face_record.h).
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

RecordState face_record_read(const tinygltf::Primitive &prim, const std::vector<std::array<size_t, 3>> &tris,
                             std::vector<GltfFace> *faces, std::string *why)
{
    if (!prim.extras.IsObject() || !prim.extras.Has(GLTF_EXTRAS_FACES)) return RECORD_NONE;
    const tinygltf::Value &record = prim.extras.Get(GLTF_EXTRAS_FACES);
    if (!record.IsString()) {
        refuse(why, "it is not a string");
        return RECORD_BAD;
    }
    if (prim.mode != TINYGLTF_MODE_TRIANGLES) {
        refuse(why, "its primitive is not a list of triangles");
        return RECORD_BAD;
    }
    if (!gltf_faces_parse(record.Get<std::string>(), tris.size(), IMPORT_MAX_FACES, faces, why)) return RECORD_BAD;
    // A quad's two triangles are (a, b, c) and (a, c, d), as the exporter
    // writes them: the pair shares the diagonal from the first corner.
    size_t t = 0;
    for (const GltfFace &face : *faces) {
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

bool face_record_order(const std::vector<GltfFace> &faces, const std::vector<Tri> &tris,
                       std::vector<FacePlace> *places, std::string *why)
{
    std::vector<int32_t> numbers[2];
    places->clear();
    size_t t = 0;
    for (const GltfFace &face : faces) {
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

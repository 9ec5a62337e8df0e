// The face record's encoder and parser.
#include "tools/gltf/face_record.h"

// Turns a list of faces into a compact text of runs, and reads such a text back. The parser takes
// one run per turn of its loop, gets the numbers through number_read and leaves through refuse at
// the first fault, with the faces read so far still in the list. It counts triangles as it goes,
// which bounds the list while it grows and lets the total be compared at the end.
std::string gltf_faces_encode(const std::vector<GltfFace> &faces)
{
    std::string text;
    for (size_t i = 0; i < faces.size();) {
        size_t end = i + 1;
        while (end < faces.size() && faces[end].quad == faces[i].quad &&
               faces[end].number == faces[end - 1].number + 1)
            end++;
        if (!text.empty()) text += ' ';
        text += (faces[i].quad ? 'q' : 't') + std::to_string(faces[i].number);
        // Quads 0, 1, 2 and 5 give "q0-2 q5": a run of one face has no dash.
        if (end - i > 1) text += '-' + std::to_string(faces[end - 1].number);
        i = end;
    }
    return text;
}

// Sets *why to what is wrong with the record; false.
static bool refuse(std::string *why, const std::string &text)
{
    *why = text;
    return false;
}

// Reads a face number at *p: digits only, below limit.
static bool number_read(const char **p, const char *end, int32_t limit, int32_t *out)
{
    const char *start = *p;
    int64_t value = 0;
    while (*p < end && **p >= '0' && **p <= '9') {
        value = value * 10 + (**p - '0');
        // Tested after each digit, so value stays far inside 64 bits however long the number is,
        // and the cast below fits.
        if (value >= limit) return false;
        (*p)++;
    }
    *out = (int32_t)value;
    return *p > start;
}

bool gltf_faces_parse(const std::string &text, size_t triangle_count, int32_t number_limit,
                      std::vector<GltfFace> *faces, std::string *why)
{
    faces->clear();
    const char *p = text.data(), *end = p + text.size();
    size_t used = 0; // triangles named so far
    while (p < end) {
        if (!faces->empty() && *p++ != ' ') return refuse(why, "its runs are not separated by single spaces");
        // A space at the end of the text is refused here, as p has then reached end.
        if (p == end || (*p != 't' && *p != 'q')) return refuse(why, "a run does not start with t or q");
        bool quad = *p++ == 'q';
        int32_t first, last;
        if (!number_read(&p, end, number_limit, &first))
            return refuse(why, "a run has no face number, or one too large");
        last = first;
        if (p < end && *p == '-') {
            p++;
            if (!number_read(&p, end, number_limit, &last))
                return refuse(why, "a run ends without a face number, or with one too large");
        }
        if (last < first) return refuse(why, "a run counts down");
        size_t run = (size_t)(last - first) + 1, per = quad ? 2 : 1;
        // Dividing what is left keeps a huge run from wrapping the product: with 5 triangles left,
        // a run may name 2 quads. It comes before the faces are appended, so a short text cannot
        // fill the memory.
        if (run > (triangle_count - used) / per)
            return refuse(why, "it names more faces than the primitive's " + std::to_string(triangle_count) +
                                   " triangles");
        used += run * per;
        for (int32_t n = first; n <= last; n++) faces->push_back(GltfFace{quad, n});
    }
    if (used != triangle_count)
        return refuse(why, "it names faces for " + std::to_string(used) + " of the primitive's " +
                               std::to_string(triangle_count) + " triangles");
    return true;
}

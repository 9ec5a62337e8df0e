// Writing a built glTF asset: a .glb into memory or a file, a .gltf with its
// .bin and PNG files beside it. Every file is written under a temporary name
// in its folder and renamed once all are written (the kit's set), so that a
// failure leaves nothing behind, and a reader never sees half a file.
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "tools/export/gltf.h"
#include "tools/gltf/glb.h"
#include "tools/kit/whole.h"

using nlohmann::json;

static bool ends_with(const std::string &text, const char *suffix)
{
    size_t n = strlen(suffix);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// A file name as a relative URI: unreserved characters stay, the rest are
// percent-encoded.
static std::string uri_of(const std::string &name)
{
    std::string uri;
    for (unsigned char ch : name) {
        if (isalnum(ch) || strchr("-._~", ch)) {
            uri += (char)ch;
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", ch);
            uri += hex;
        }
    }
    return uri;
}

static std::string doc_text(const json &doc, int indent)
{
    // Names come from the data files as raw bytes; invalid UTF-8 is replaced.
    return doc.dump(indent, ' ', false, json::error_handler_t::replace);
}

// ---- files written whole: a set published together

// Writes the bytes under a temporary name beside path; false with the error
// filled when that cannot be done.
static bool file_add(WholeSet *set, const std::string &path, const void *data, size_t size, Refusal *error)
{
    if (whole_set_add(set, path, data, size)) return true;
    *error = Refusal{path, "can't write: " + whole_reason(set->failed.error)};
    return false;
}

// Renames every file to its own name. On failure (the name taken by a
// folder) the rest are dropped and those renamed already are removed: an
// export is written whole or not at all.
static bool files_commit(WholeSet *set, Refusal *error)
{
    if (whole_set_publish(set)) return true;
    *error = Refusal{set->failed.path, "can't write: " + whole_reason(set->failed.error)};
    return false;
}

// ---- the two forms

void gltf_glb(GltfAsset *asset, std::vector<uint8_t> *out)
{
    for (size_t i = 0; i < asset->images.size(); i++) {
        int view = gltf_bin_view(asset, asset->images[i].data(), asset->images[i].size(), 0);
        asset->doc["images"][i]["bufferView"] = view;
        asset->doc["images"][i]["mimeType"] = "image/png";
    }
    while (asset->bin.size() % 4) asset->bin.push_back(0);
    if (!asset->bin.empty()) asset->doc["buffers"] = {{{"byteLength", asset->bin.size()}}};
    glb_write(doc_text(asset->doc, -1), asset->bin, out);
}

static bool gltf_files_add(GltfAsset *asset, const std::string &path, WholeSet *set, Refusal *error)
{
    std::string stem = path.substr(0, path.size() - strlen(".gltf"));
    size_t slash = stem.find_last_of('/');
    std::string base = slash == std::string::npos ? stem : stem.substr(slash + 1);
    for (size_t i = 0; i < asset->images.size(); i++) {
        std::string name = base + "_" + std::to_string(i) + ".png";
        if (!file_add(set, stem + "_" + std::to_string(i) + ".png", asset->images[i].data(), asset->images[i].size(),
                      error))
            return false;
        asset->doc["images"][i]["uri"] = uri_of(name);
    }
    if (!asset->bin.empty()) {
        if (!file_add(set, stem + ".bin", asset->bin.data(), asset->bin.size(), error)) return false;
        asset->doc["buffers"] = {{{"uri", uri_of(base + ".bin")}, {"byteLength", asset->bin.size()}}};
    }
    std::string text = doc_text(asset->doc, 1) + "\n";
    return file_add(set, path, text.data(), text.size(), error);
}

bool gltf_write(GltfAsset *asset, const char *path, Refusal *error)
{
    std::string p = path;
    bool glb = ends_with(p, ".glb"), gltf = ends_with(p, ".gltf");
    if (!glb && !gltf) {
        *error = Refusal{p, "the output file must end in .gltf or .glb"};
        return false;
    }
    WholeSet set;
    bool written;
    if (glb) {
        std::vector<uint8_t> bytes;
        gltf_glb(asset, &bytes);
        written = file_add(&set, p, bytes.data(), bytes.size(), error);
    } else {
        written = gltf_files_add(asset, p, &set, error);
    }
    if (!written) {
        whole_set_drop(&set);
        return false;
    }
    return files_commit(&set, error);
}

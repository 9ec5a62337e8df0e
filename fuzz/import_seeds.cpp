// Seeds of the importer's fuzz target: the skinned test model as .gltf (its
// buffer a data URI) and as .glb, with and without its texture, and in
// parts (two skins, a mesh under a joint, crossed ribbons for a line); with
// a texture transform, vertex colours and a sparse accessor; and its meshes
// without a skin, moving with their nodes (rigid) or not at all (still);
// in quantised forms with unlit materials; with its positions
// meshopt-compressed, where meshoptimizer is, and its column's sides as a
// Draco mesh, where Draco is.
//   fuzz_import_seeds OUTDIR   writes OUTDIR/import/<name>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include <stb_image_write.h>

#include "write/iffwrite.h"
#include "tests/import/gltf_model.h"
#include "tools/import/gltf_import.h"

#ifdef TALVO_MESHOPT
#include <meshoptimizer.h>

// The model with its positions' view also given meshopt-compressed (the
// plain bytes stay as the view's own, as a fallback may).
static GltfModel meshopt_form(const GltfModel &plain, size_t vertices)
{
    GltfModel g = plain;
    const nlohmann::json &view = g.doc["bufferViews"][0];
    size_t offset = view["byteOffset"], length = view["byteLength"];
    std::vector<uint8_t> packed(meshopt_encodeVertexBufferBound(vertices, 12));
    packed.resize(meshopt_encodeVertexBuffer(packed.data(), packed.size(), g.bin.data() + offset, vertices, 12));
    (void)length;
    while (g.bin.size() % 4) g.bin.push_back(0);
    size_t at = g.bin.size();
    g.bin.insert(g.bin.end(), packed.begin(), packed.end());
    g.doc["bufferViews"][0]["byteStride"] = 12;
    g.doc["bufferViews"][0]["extensions"] = {{"EXT_meshopt_compression",
                                              {{"buffer", 0},
                                               {"byteOffset", at},
                                               {"byteLength", packed.size()},
                                               {"byteStride", 12},
                                               {"count", vertices},
                                               {"mode", "ATTRIBUTES"}}}};
    g.doc["extensionsUsed"] = {"EXT_meshopt_compression"};
    return g;
}
#endif

// The float accessor's values, as the model's buffer holds them.
static std::vector<float> float_values(const GltfModel &g, int accessor)
{
    const nlohmann::json &a = g.doc["accessors"][accessor];
    const nlohmann::json &view = g.doc["bufferViews"][a["bufferView"].get<int>()];
    std::string type = a["type"];
    size_t per = type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : 4;
    size_t count = a["count"].get<size_t>() * per, offset = view["byteOffset"].get<size_t>() + a.value("byteOffset", 0);
    std::vector<float> values(count);
    memcpy(values.data(), g.bin.data() + offset, count * sizeof(float));
    return values;
}

// The model in the quantised forms glTF allows (positions as 16-bit
// integers, texture coordinates and weights as normalised integers) with
// unlit materials.
static GltfModel quantised_form(const GltfModel &plain)
{
    GltfModel g = plain;
    for (nlohmann::json &mesh : g.doc["meshes"])
        for (nlohmann::json &primitive : mesh["primitives"]) {
            nlohmann::json &attributes = primitive["attributes"];
            if (attributes.contains("POSITION")) {
                std::vector<float> p = float_values(g, attributes["POSITION"]);
                std::vector<int16_t> q(p.size());
                std::vector<int> lo(3, 32767), hi(3, -32768);
                for (size_t i = 0; i < p.size(); i++) {
                    q[i] = (int16_t)lrintf(p[i] * 1000.0f);
                    lo[i % 3] = std::min(lo[i % 3], (int)q[i]);
                    hi[i % 3] = std::max(hi[i % 3], (int)q[i]);
                }
                int a = g.accessor(q, 5122, "VEC3", 3);
                g.doc["accessors"][a]["min"] = lo;
                g.doc["accessors"][a]["max"] = hi;
                attributes["POSITION"] = a;
            }
            if (attributes.contains("TEXCOORD_0")) {
                std::vector<float> t = float_values(g, attributes["TEXCOORD_0"]);
                std::vector<uint16_t> q(t.size());
                for (size_t i = 0; i < t.size(); i++) q[i] = (uint16_t)lrintf(std::min(std::max(t[i], 0.0f), 1.0f) * 65535);
                attributes["TEXCOORD_0"] = g.accessor(q, 5123, "VEC2", 2);
                g.doc["accessors"][attributes["TEXCOORD_0"].get<int>()]["normalized"] = true;
            }
            if (attributes.contains("WEIGHTS_0")) {
                std::vector<float> w = float_values(g, attributes["WEIGHTS_0"]);
                std::vector<uint8_t> q(w.size());
                for (size_t i = 0; i < w.size(); i++) q[i] = (uint8_t)lrintf(w[i] * 255);
                attributes["WEIGHTS_0"] = g.accessor(q, 5121, "VEC4", 4);
                g.doc["accessors"][attributes["WEIGHTS_0"].get<int>()]["normalized"] = true;
            }
        }
    for (nlohmann::json &material : g.doc["materials"]) material["extensions"] = {{"KHR_materials_unlit", nlohmann::json::object()}};
    g.doc["extensionsUsed"] = {"KHR_mesh_quantization", "KHR_materials_unlit"};
    g.doc["extensionsRequired"] = {"KHR_mesh_quantization"};
    return g;
}

#ifdef TALVO_DRACO
#include "tests/import/gltf_draco.h"
#endif

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_import_seeds OUTDIR\n");
        return 2;
    }
    std::string dir = std::string(argv[1]) + "/import/";
    mkdir(argv[1], 0755);
    mkdir(dir.c_str(), 0755);
    // A 2 x 2 texture, one texel transparent.
    const uint8_t rgba[16] = {200, 40, 40, 255, 40, 200, 40, 255, 40, 40, 200, 255, 0, 0, 0, 0};
    std::vector<uint8_t> png;
    stbi_write_png_to_func(
        [](void *context, void *data, int size) {
            std::vector<uint8_t> *out = (std::vector<uint8_t> *)context;
            out->insert(out->end(), (uint8_t *)data, (uint8_t *)data + size);
        },
        &png, 2, 2, 4, rgba, 8);
    TestModel textured;
    TestModel plain;
    TestModelShape small;
    small.rings = 4;
    small.segments = 4;
    test_model_build(&plain, {}, small);
    test_model_build(&textured, png, small);
    TestModel parts;
    test_model_parts(plain, &parts, GLTF_RIBBON_WIDTH * GLTF_DEFAULT_SCALE);
    // The forms beside the skinned one: a texture transform, vertex colours
    // and a sparse accessor on the column, and the column's meshes without
    // its skin, moving with their nodes or standing still.
    GltfModel forms = textured.gltf;
    forms.doc["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["extensions"] = {
        {"KHR_texture_transform", {{"offset", {0.5, 0.25}}, {"rotation", 0.5}, {"scale", {2.0, 1.0}}}}};
    forms.doc["extensionsUsed"] = {"KHR_texture_transform"};
    std::vector<float> colours(4 * textured.vertices.size(), 0.5f);
    forms.doc["meshes"][0]["primitives"][1]["attributes"]["COLOR_0"] = forms.accessor(colours, 5126, "VEC4", 4);
    std::vector<uint8_t> at = {1, 3};
    std::vector<float> moved = {0, 0.1f, 0, 0, 0.2f, 0};
    int at_view = forms.accessor(at, 5121, "SCALAR", 1), moved_view = forms.accessor(moved, 5126, "VEC3", 3);
    forms.doc["accessors"][0]["sparse"] = {
        {"count", 2},
        {"indices", {{"bufferView", forms.doc["accessors"][at_view]["bufferView"]}, {"componentType", 5121}}},
        {"values", {{"bufferView", forms.doc["accessors"][moved_view]["bufferView"]}}}};
    GltfModel rigid = plain.gltf;
    rigid.doc["nodes"][TM_MESH].erase("skin");
    rigid.doc["nodes"][TM_TOP]["children"] = {TM_MESH};
    rigid.doc["scenes"][0]["nodes"] = {TM_ARMATURE};
    GltfModel still = rigid;
    still.doc.erase("animations");
    bool ok = write_text(dir + "column.gltf", plain.gltf.gltf_text()) && write_bytes(dir + "column.glb", plain.gltf.glb()) &&
              write_text(dir + "textured.gltf", textured.gltf.gltf_text()) &&
              write_bytes(dir + "textured.glb", textured.gltf.glb()) && write_bytes(dir + "parts.glb", parts.gltf.glb()) &&
              write_bytes(dir + "forms.glb", forms.glb()) && write_bytes(dir + "rigid.glb", rigid.glb()) &&
              write_bytes(dir + "still.glb", still.glb()) &&
              write_bytes(dir + "quantised.glb", quantised_form(textured.gltf).glb());
#ifdef TALVO_MESHOPT
    ok = ok && write_bytes(dir + "meshopt.glb", meshopt_form(plain.gltf, plain.vertices.size()).glb());
#endif
#ifdef TALVO_DRACO
    GltfModel draco;
    if (!test_model_draco(plain, small, &draco)) {
        fprintf(stderr, "fuzz_import_seeds: Draco's encoder refused the column\n");
        return 1;
    }
    ok = ok && write_bytes(dir + "draco.glb", draco.glb());
#endif
    if (!ok) {
        fprintf(stderr, "fuzz_import_seeds: cannot write %s\n", dir.c_str());
        return 1;
    }
    return 0;
}

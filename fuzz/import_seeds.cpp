// Seeds of the importer's fuzz target: the skinned test model as .gltf (its
// buffer a data URI) and as .glb, with and without its texture, and in
// parts (two skins, a mesh under a joint, crossed ribbons for a line).
//   fuzz_import_seeds OUTDIR   writes OUTDIR/import/<name>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include <stb_image_write.h>

#include "write/iffwrite.h"
#include "tests/import/gltf_model.h"
#include "tools/import/gltf_import.h"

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
    test_model_parts(plain, &parts, IMPORT_RIBBON_WIDTH * IMPORT_DEFAULT_SCALE);
    bool ok = write_text(dir + "column.gltf", plain.gltf.gltf_text()) && write_bytes(dir + "column.glb", plain.gltf.glb()) &&
              write_text(dir + "textured.gltf", textured.gltf.gltf_text()) &&
              write_bytes(dir + "textured.glb", textured.gltf.glb()) && write_bytes(dir + "parts.glb", parts.gltf.glb());
    if (!ok) {
        fprintf(stderr, "fuzz_import_seeds: cannot write %s\n", dir.c_str());
        return 1;
    }
    return 0;
}

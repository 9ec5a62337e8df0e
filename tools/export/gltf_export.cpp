// The exporter as one call: of a loaded character, or of a description on
// disk for a program that exports many characters and must outlive a
// damaged one.
#include "tools/export/gltf.h"

bool gltf_export(const Character *character, const GltfOptions *options, const char *path, GltfAsset *asset,
                 Refusal *error)
{
    return gltf_build(character, options, asset, error) && gltf_write(asset, path, error);
}

bool gltf_export_bed(const char *bed_path, const GltfOptions *options, const char *path, std::vector<uint8_t> *glb,
                     Refusal *error)
{
    char report[1024];
    Character *character = character_try_load(bed_path, report, sizeof report);
    if (!character) {
        *error = Refusal{bed_path, report};
        return false;
    }
    GltfOptions chosen = *options;
    if (!chosen.first_motion) chosen.first_motion = motn_default_name(bed_path, "root");
    GltfAsset asset;
    bool done = gltf_build(character, &chosen, &asset, error);
    if (done && path) done = gltf_write(&asset, path, error);
    else if (done) gltf_glb(&asset, glb);
    if (!done && error->file.empty()) error->file = bed_path;
    character_free(character);
    return done;
}

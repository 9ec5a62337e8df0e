// Fuzz entries of the tools: the inspector's walk, which reads a damaged
// file further than the viewer's readers do (its chunk tree goes on past
// where a reader stops), and the exporter from a loaded character to the
// written .glb or .gltf.
#pragma once

#include "fuzz/entry.h"
#include "tools/export/gltf.h"
#include "tools/inspect/inspect_walk.h"

// The walk's output goes nowhere: it is the walk that is fuzzed. A stream of
// no file (fopencookie), which the harness does not watch: it closes every
// stream fopen and fdopen gave out while an input ran, and this one lives for
// the process.
inline FILE *fuzz_null_out()
{
    static const cookie_io_functions_t discard = {
        nullptr, [](void *, const char *, size_t size) -> ssize_t { return (ssize_t)size; }, nullptr, nullptr};
    static FILE *out = fopencookie(nullptr, "w", discard);
    if (!out) abort();
    return out;
}

// The first byte picks the slot the file stands in (none: by its own form
// type, or the one a description gives it), the rest is the file.
inline void fuzz_entry_inspect(const uint8_t *data, size_t size)
{
    static const char *const slots[] = {nullptr, "REAL", "SKEL", "SKIN", "MOTN"};
    if (size == 0) return;
    const char *path = fuzz_file("inspected.iff", data + 1, size - 1);
    inspect_iff(fuzz_null_out(), path, slots[data[0] % 5]);
}

// The character as the start-up entry takes it (description and four files
// split at FUZZ_MARKER), loaded, built into a document and written as a .glb
// into memory (files would cost more than the export); the last byte picks
// the scale, lit or unlit and the first motion.
inline void fuzz_entry_export(const uint8_t *data, size_t size)
{
    uint8_t choice = size ? data[size - 1] : 0;
    const char *bed_path = fuzz_character_files(data, size);
    if (!bed_path) return;

    Character *c = character_load(bed_path);
    fuzz_check_real(c->retr->real);
    // The first motion by name: the one nearest the end of the file.
    const char *first = "root";
    if (choice & 4 && c->motions->next) first = c->motions->next->motn.Name;
    GltfOptions options = {GLTF_POSE_SECONDS, choice & 2 ? 1e6 : GLTF_DEFAULT_SCALE, (choice & 8) != 0, first};
    GltfAsset asset;
    Refusal error;
    FUZZ_CHECK(gltf_build(c, &options, &asset, &error));
    FUZZ_CHECK(asset.images.size() == (asset.doc.contains("images") ? asset.doc["images"].size() : 0u));
    std::vector<uint8_t> glb;
    gltf_glb(&asset, &glb);
    uint32_t total;
    FUZZ_CHECK(glb.size() >= 20);
    memcpy(&total, glb.data() + 8, 4);
    FUZZ_CHECK(total == glb.size() && glb.size() % 4 == 0);
    character_free(c);
}

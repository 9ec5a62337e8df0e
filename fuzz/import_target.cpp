// libFuzzer target of the glTF importer: a hostile model (a .glb or a
// .gltf's JSON, with its buffers and images inside) must end in the
// importer's refusal or in records that the viewer's loaders accept.
#include <string.h>

#include "fuzz/entry.h"
#include "fuzz/harness.h"
#include "tools/import/gltf_import.h"

static void fuzz_entry_import(const uint8_t *data, size_t size)
{
    ImportOptions options;
    options.allow_files = false; // nothing outside the input is read
    // Budgets far above the seeds' needs (a few thousand), low enough that a
    // model claiming long animations is refused or measured in part within
    // a millisecond or two: such models had come to take half the time.
    options.measure_budget = 1 << 14;
    options.animation_budget = 1 << 17;
    options.max_image_side = 256;
    ImportResult result;
    Refusal failure;
    if (!import_gltf(data, size, "", "model", options, &result, &failure)) {
        // A refusal says what is wrong, in one line.
        FUZZ_CHECK(!failure.text.empty() && failure.text.find('\n') == std::string::npos);
        return;
    }

    const ShapeRecords &shape = result.shape;
    FUZZ_CHECK(shape.vertices.size() <= (size_t)FORMAT_MAX_VERTICES);
    FUZZ_CHECK(result.skin.size() == shape.vertices.size());
    for (int16_t limb : result.skin) FUZZ_CHECK(limb >= 0 && (size_t)limb < result.limbs.size());
    for (size_t i = 0; i < result.limbs.size(); i++)
        FUZZ_CHECK(result.limbs[i].Parent == -1 || (result.limbs[i].Parent >= 0 && (size_t)result.limbs[i].Parent < i));
    for (const QuadFace &f : shape.quads)
        for (int16_t v : f.Index) FUZZ_CHECK(v >= 0 && (size_t)v < shape.vertices.size());
    for (const TrisFace &f : shape.tris)
        for (int16_t v : f.Index) FUZZ_CHECK(v >= 0 && (size_t)v < shape.vertices.size());
    for (const LineFace &f : shape.lines)
        for (int16_t v : f.Index) FUZZ_CHECK(v >= 0 && (size_t)v < shape.vertices.size());
    for (const MotionRecord &m : result.motions)
        FUZZ_CHECK(m.angles.size() == (size_t)3 * m.limbs * m.poses && (size_t)m.limbs == result.limbs.size());

    // What would be written loads in the viewer's start-up, as long as its
    // size is one the harness's allocation check allows for this input.
    Bytes files[4] = {real_file(shape), skin_file(result.skin), skel_file(result.limbs), motn_file(result.motions)};
    size_t total = 0;
    for (const Bytes &b : files) total += b.size();
    if (total > 64 * size + 32768) return;
    fuzz_file("imported_real.iff", files[0].data(), files[0].size());
    fuzz_file("imported_skin.iff", files[1].data(), files[1].size());
    fuzz_file("imported_skel.iff", files[2].data(), files[2].size());
    fuzz_file("imported_motn.iff", files[3].data(), files[3].size());
    std::string bed = bed_text("imported_real.iff", "imported_skin.iff", "imported_skel.iff", "imported_motn.iff");
    Character *c = character_load(fuzz_file("imported.bed", (const uint8_t *)bed.data(), bed.size()));
    FUZZ_CHECK(c->retr->real->VertexCount == (int32_t)shape.vertices.size());
    FUZZ_CHECK(c->sktr->skel->LimbCount == (int32_t)result.limbs.size());
    fuzz_play_motions(c);
    character_free(c);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_run(fuzz_entry_import, data, size);
}

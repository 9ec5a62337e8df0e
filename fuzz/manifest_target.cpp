// libFuzzer target of the gallery's manifest reader: one input is the text
// of a part of the manifest, as a shared OUT may hold one that another
// program or user wrote. What it takes must be safe to act on: every slug
// the folder the gallery gives its source (one name inside OUT, never OUT
// itself or a path out of it), and what it took written again reads back
// the same.
#include "fuzz/entry.h"
#include "fuzz/harness.h"
#include "tools/gallery/pages/character_job.h"
#include "tools/gallery/pages/manifest.h"

static bool one_name_inside(const std::string &slug)
{
    return !slug.empty() && slug[0] != '.' && slug.find('/') == std::string::npos;
}

static void fuzz_entry_manifest(const uint8_t *data, size_t size)
{
    Manifest manifest;
    std::string why;
    bool read = manifest_parse(std::string((const char *)data, size), &manifest, &why);
    // A part is taken whole, or not at all with the reason.
    FUZZ_CHECK(read == why.empty());
    if (!read) {
        FUZZ_CHECK(manifest.empty());
        return;
    }
    for (const auto &item : manifest) {
        FUZZ_CHECK(item.first == item.second.source);
        FUZZ_CHECK(item.second.slug == gallery_slug(item.second.source));
        FUZZ_CHECK(one_name_inside(item.second.slug));
    }
    Manifest again;
    FUZZ_CHECK(manifest_parse(manifest_text(&manifest), &again, &why));
    FUZZ_CHECK(again.size() == manifest.size());
    for (const auto &item : manifest) {
        auto it = again.find(item.first);
        FUZZ_CHECK(it != again.end() && it->second.slug == item.second.slug && it->second.ok == item.second.ok &&
                   it->second.files.size() == item.second.files.size());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_run(fuzz_entry_manifest, data, size);
}

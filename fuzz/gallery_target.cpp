// libFuzzer target of the gallery's work on one character: the character's
// files as the start-up entry takes them (description and four files split
// at FUZZ_MARKER), loaded, summarised and exported in this process as the
// gallery does, and its summary and page written. Its pictures are the
// renderer's drawing path, which fuzz_render covers.
#include <sys/stat.h>

#include <atomic>

#include "fuzz/entry.h"
#include "fuzz/harness.h"
#include "tools/gallery/pages/character_job.h"

static void fuzz_entry_gallery(const uint8_t *data, size_t size)
{
    const char *bed_path = fuzz_character_files(data, size);
    if (!bed_path) return;
    std::string dir = fuzz_dir() + "page";
    mkdir(dir.c_str(), 0700);
    std::atomic<bool> stop(false);
    CharacterJob job = {bed_path, "fuzzed", "fuzzed.bed", fuzz_dir(), "page", &stop, nullptr, nullptr};
    CharacterOutcome outcome{};
    // A character fails with its reader's report, or comes with all five files.
    if (gallery_character_model(&job, dir, &outcome)) {
        FUZZ_CHECK(outcome.report.empty());
        FUZZ_CHECK(outcome.summary.files.size() == 4);
        FUZZ_CHECK(gallery_character_page(&job, dir, &outcome));
    } else {
        FUZZ_CHECK(!outcome.report.empty());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_run(fuzz_entry_gallery, data, size);
}

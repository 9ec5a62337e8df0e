// One libFuzzer target; FUZZ_ENTRY names its entry of fuzz/entry.h.
#include "fuzz/entry.h"
#ifdef FUZZ_RENDER
#include "fuzz/render_entry.h"
#endif
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_run(FUZZ_ENTRY, data, size);
}

// One libFuzzer target of the tools; FUZZ_ENTRY names its entry of
// fuzz/entry_tools.h.
#include "fuzz/entry_tools.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_run(FUZZ_ENTRY, data, size);
}

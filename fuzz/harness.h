// Fuzz harness: runs one entry on one input inside the fuzzing process.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Runs entry(data, size). A fatal report unwinds back here instead of ending
// the process; then every block, string and FILE the loaders got from
// malloc, calloc, realloc, strdup or fopen while the entry ran and did not
// release is released, so that a million fatal inputs leave nothing behind.
// A single allocation larger than the input can justify (256 bytes per input
// byte, plus 64 KiB) aborts: a count taken from a file went unchecked.
// With FUZZ_OUTCOME in the environment, a line "fuzz outcome: loads" or
// "fuzz outcome: report" on stderr says how each input ended.
int fuzz_run(void (*entry)(const uint8_t *data, size_t size), const uint8_t *data, size_t size);

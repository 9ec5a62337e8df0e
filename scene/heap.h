// The C library's heap while display lists are compiled on every step.
#pragma once

// Fixes the C library's mmap and trim thresholds at the highest values its
// own adjustment reaches (32 and 64 MiB on a 64-bit system); true when both
// are in force (glibc), false where the library has no such setting.
bool heap_keep_blocks(void);

// Counts the calls of malloc, calloc and realloc in this process, so a
// benchmark can show that the code it times allocates nothing.
#pragma once

#include <stdint.h>

// Allocations so far (all threads).
uint64_t alloc_count(void);

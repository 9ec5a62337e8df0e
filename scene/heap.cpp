// The C library's heap while display lists are compiled on every step.
//
// Each compilation of a run of vertices takes blocks of about 1 to 4 MiB
// from the heap and frees them at once (Mesa's display-list compiler: its
// vertex copy, its indices, the buffer it uploads into). Left to itself,
// glibc serves the first ones by mmap and raises its mmap threshold to the
// size of each one freed, and its trim threshold to twice that; until they
// have risen past the largest block, every step maps, faults in and unmaps
// those megabytes again, or trims them off the heap's top and grows it
// back (with the mmap threshold held at 128 KiB that nearly doubled the
// 100,000-triangle step). So the thresholds are fixed at once where glibc's
// own rule would leave them at most: the blocks are then reused from the
// heap step after step. Fixing them turns the adjustment off, so both are set,
// not only one. The heap stays level with them (the blocks are the same
// each step), since the shape list keeps nothing behind (scene/shape.cpp).
#include "scene/heap.h"

// Any header of the C library's first: it says whether the library is glibc.
#include <stdlib.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

bool heap_keep_blocks(void)
{
#ifdef __GLIBC__
    // glibc's ceiling of the dynamic mmap threshold on a 64-bit system
    // (4 MiB times the size of a long); blocks above it stay mapped as ever.
    const int mmap_threshold = 4 * 1024 * 1024 * (int)sizeof(long);
    const bool mmap_set = mallopt(M_MMAP_THRESHOLD, mmap_threshold) == 1;
    const bool trim_set = mallopt(M_TRIM_THRESHOLD, 2 * mmap_threshold) == 1;
    return mmap_set && trim_set;
#else
    return false;
#endif
}

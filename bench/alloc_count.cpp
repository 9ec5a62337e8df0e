// The allocation counter: malloc, calloc and realloc of this program wrap the
// C library's own. Not built with the sanitizers, which bring their own.
#include "bench/alloc_count.h"

#include <stddef.h>

#include <atomic>

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *pointer, size_t size);

static std::atomic<uint64_t> allocations{0};

extern "C" void *malloc(size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void *realloc(void *pointer, size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

uint64_t alloc_count(void)
{
    return allocations.load(std::memory_order_relaxed);
}

// Fuzz harness: the exit seam turned into an exception, and the record of
// what the loaders allocate and open while one input runs.
//
// The loaders are linked with --wrap for malloc, calloc, realloc, free,
// strdup, strndup, fopen, fdopen and fclose, so their calls come here first. The
// harness's own C++ containers allocate through operator new and are not
// recorded.
#include "fuzz/harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <unordered_set>

#include "fuzz/entry.h"
#include "lib/diag.h"

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void __real_free(void *block);
char *__real_strdup(const char *text);
char *__real_strndup(const char *text, size_t size);
FILE *__real_fopen(const char *path, const char *mode);
FILE *__real_fdopen(int fd, const char *mode);
int __real_fclose(FILE *fp);
}

struct FuzzFatal {};

static bool tracking;
static size_t alloc_limit;
static std::unordered_set<void *> *blocks;
static std::unordered_set<FILE *> *files;

static void check_size(size_t size)
{
    if (tracking && size > alloc_limit) {
        fprintf(stderr, "fuzz check failed: allocation of %zu bytes, at most %zu for this input\n", size, alloc_limit);
        abort();
    }
}

static void *keep(void *block)
{
    if (tracking && block) blocks->insert(block);
    return block;
}

extern "C" void *__wrap_malloc(size_t size)
{
    check_size(size);
    return keep(__real_malloc(size));
}

extern "C" void *__wrap_calloc(size_t count, size_t size)
{
    size_t total;
    if (__builtin_mul_overflow(count, size, &total)) total = SIZE_MAX;
    check_size(total);
    return keep(__real_calloc(count, size));
}

extern "C" void *__wrap_realloc(void *block, size_t size)
{
    check_size(size);
    void *moved = __real_realloc(block, size);
    if (tracking && moved) {
        blocks->erase(block);
        blocks->insert(moved);
    }
    return moved;
}

extern "C" void __wrap_free(void *block)
{
    if (tracking) blocks->erase(block);
    __real_free(block);
}

extern "C" char *__wrap_strdup(const char *text)
{
    return (char *)keep(__real_strdup(text));
}

extern "C" char *__wrap_strndup(const char *text, size_t size)
{
    return (char *)keep(__real_strndup(text, size));
}

extern "C" FILE *__wrap_fopen(const char *path, const char *mode)
{
    FILE *fp = __real_fopen(path, mode);
    if (tracking && fp) files->insert(fp);
    return fp;
}

// The readers open their files through file_open_regular, which hands the
// checked descriptor to fdopen.
extern "C" FILE *__wrap_fdopen(int fd, const char *mode)
{
    FILE *fp = __real_fdopen(fd, mode);
    if (tracking && fp) files->insert(fp);
    return fp;
}

extern "C" int __wrap_fclose(FILE *fp)
{
    if (tracking) files->erase(fp);
    return __real_fclose(fp);
}

[[noreturn]] static void throw_fatal(int status)
{
    // Every report of the loaders ends with status 2.
    if (status != 2) abort();
    throw FuzzFatal();
}

int fuzz_run(void (*entry)(const uint8_t *data, size_t size), const uint8_t *data, size_t size)
{
    if (!blocks) {
        blocks = new std::unordered_set<void *>();
        files = new std::unordered_set<FILE *>();
        blocks->reserve(4096);
        fuzz_dir();
    }
    diag_exit_hook = throw_fatal;
    alloc_limit = 64 * 1024 + 256 * size;
    tracking = true;
    try {
        entry(data, size);
    } catch (const FuzzFatal &) {
    }
    tracking = false;
    for (FILE *fp : *files) __real_fclose(fp);
    for (void *block : *blocks) __real_free(block);
    files->clear();
    blocks->clear();
    return 0;
}

// Fuzz harness: the exit seam turned into an exception, and the record of
// what the loaders allocate and open while one input runs.
//
// The loaders are linked with --wrap for malloc, calloc, realloc, free,
// strdup, strndup, open, fopen, fdopen and fclose, so their calls come here
// first. The harness's own C++ containers allocate through operator new and
// are not recorded.
//
// The files of an input are served from memory (fuzz_serve): writing them to
// disk for every input cost the small targets more than their readers did.
// An open of a served path gives a duplicate of a memory file descriptor, so
// that the readers' check for a regular file sees one; its fdopen or fopen
// gives a stream over the served bytes.
#include "fuzz/harness.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <unordered_map>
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
int __real_open(const char *path, int flags, ...);
FILE *__real_fopen(const char *path, const char *mode);
FILE *__real_fdopen(int fd, const char *mode);
int __real_fclose(FILE *fp);
}

struct FuzzFatal {};

static bool tracking;
static size_t alloc_limit;
static std::unordered_set<void *> *blocks;
static std::unordered_set<FILE *> *files;
// Path to bytes of the served files, and the open descriptors that stand for
// one of them until their fdopen.
static std::unordered_map<std::string, std::string> *served;
static std::unordered_map<int, const std::string *> *served_fds;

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

static const std::string *served_bytes(const char *path)
{
    if (!served || !path) return nullptr;
    auto found = served->find(path);
    return found == served->end() ? nullptr : &found->second;
}

// A read-only stream over served bytes (never empty: see fuzz_serve).
static FILE *served_stream(const std::string *bytes)
{
    return fmemopen((void *)bytes->data(), bytes->size(), "rb");
}

// A descriptor of a regular file: what the readers' fstat sees of a served
// path.
static int served_stand_in()
{
    static int fd = memfd_create("fuzz-served", MFD_CLOEXEC);
    if (fd < 0) abort();
    return fd;
}

extern "C" int __wrap_open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    const std::string *bytes = (flags & O_ACCMODE) == O_RDONLY ? served_bytes(path) : nullptr;
    int fd = bytes ? fcntl(served_stand_in(), F_DUPFD_CLOEXEC, 0) : __real_open(path, flags, mode);
    if (fd >= 0 && served_fds) {
        // A number closed without its fdopen comes back here for another file.
        if (bytes) (*served_fds)[fd] = bytes;
        else served_fds->erase(fd);
    }
    return fd;
}

extern "C" FILE *__wrap_fopen(const char *path, const char *mode)
{
    const std::string *bytes = strchr(mode, 'r') && !strchr(mode, '+') ? served_bytes(path) : nullptr;
    FILE *fp = bytes ? served_stream(bytes) : __real_fopen(path, mode);
    if (tracking && fp) files->insert(fp);
    return fp;
}

// The readers open their files through file_open_regular, which hands the
// checked descriptor to fdopen.
extern "C" FILE *__wrap_fdopen(int fd, const char *mode)
{
    const std::string *bytes = nullptr;
    if (served_fds) {
        auto found = served_fds->find(fd);
        if (found != served_fds->end()) bytes = found->second;
        if (bytes) served_fds->erase(found);
    }
    // The stand-in descriptor is closed as the stream's own would be.
    FILE *fp = bytes ? served_stream(bytes) : __real_fdopen(fd, mode);
    if (bytes && fp) close(fd);
    if (tracking && fp) files->insert(fp);
    return fp;
}

extern "C" bool fuzz_serve(const char *path, const uint8_t *data, size_t size)
{
    // An empty file is left to the disk: a memory stream cannot be empty.
    if (size == 0) {
        if (served) served->erase(path);
        return false;
    }
    if (!served) {
        served = new std::unordered_map<std::string, std::string>();
        served_fds = new std::unordered_map<int, const std::string *>();
    }
    (*served)[path].assign((const char *)data, size);
    return true;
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
    // A fixed allowance for the largest table a file's 16-bit numbers can
    // size without a count behind them (the skin's slot per limb number in
    // use: 65,536 of 4 bytes), and room in proportion to the input.
    alloc_limit = 320 * 1024 + 256 * size;
    tracking = true;
    bool reported = false;
    try {
        entry(data, size);
    } catch (const FuzzFatal &) {
        reported = true;
    }
    tracking = false;
    // fuzz/run.sh checks each regression input's outcome against the one
    // its .expect file states.
    static const bool tell_outcome = getenv("FUZZ_OUTCOME") != nullptr;
    if (tell_outcome) fprintf(stderr, "fuzz outcome: %s\n", reported ? "report" : "loads");
    for (FILE *fp : *files) __real_fclose(fp);
    for (void *block : *blocks) __real_free(block);
    files->clear();
    blocks->clear();
    return 0;
}

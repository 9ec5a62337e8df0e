// Loader memory: allocations listed per thread while a guarded load runs.
#include "lib/mem.h"

#include <stdlib.h>

#include <unordered_map>

namespace {
// What a listed pointer is, and so how it is given back.
enum MemKind { MEM_BLOCK, MEM_FILE };

struct MemRecord {
    std::unordered_map<void *, MemKind> owned;
    MemRecord *outer;
};
} // namespace

// The calling thread's innermost open record; null when no load is guarded.
static thread_local MemRecord *mem_current;

static void *mem_list(void *pointer, MemKind kind)
{
    if (mem_current && pointer) mem_current->owned[pointer] = kind;
    return pointer;
}

static void mem_unlist(void *pointer)
{
    if (mem_current && pointer) mem_current->owned.erase(pointer);
}

void *mem_malloc(size_t size)
{
    return mem_list(malloc(size), MEM_BLOCK);
}

void *mem_calloc(size_t count, size_t size)
{
    return mem_list(calloc(count, size), MEM_BLOCK);
}

void mem_free(void *block)
{
    mem_unlist(block);
    free(block);
}

FILE *mem_file(FILE *fp)
{
    return (FILE *)mem_list(fp, MEM_FILE);
}

void mem_fclose(FILE *fp)
{
    mem_unlist(fp);
    fclose(fp);
}

void mem_record_begin(void)
{
    mem_current = new MemRecord{{}, mem_current};
}

void mem_record_end(bool keep)
{
    MemRecord *record = mem_current;
    if (!record) return;
    mem_current = record->outer;
    for (const auto &entry : record->owned) {
        if (keep) mem_list(entry.first, entry.second);
        else if (entry.second == MEM_FILE) fclose((FILE *)entry.first);
        else free(entry.first);
    }
    delete record;
}

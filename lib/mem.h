// Loader memory: the allocations and open files of the readers, and the
// per-thread record that gives them back when a load fails half-way.
//
// A fatal report inside a guarded load (character_try_load) leaves the
// readers where they stand, holding partial records that nothing points to
// any more. So every block and file the readers and the loader take goes
// through these functions: while a record is open on the calling thread,
// each one is listed in it until it is freed or closed again. Outside a
// record they are plain malloc, calloc, free and fclose.
#pragma once

#include <stddef.h>
#include <stdio.h>

void *mem_malloc(size_t size);
void *mem_calloc(size_t count, size_t size);
void mem_free(void *block);
// Lists a file opened by a reader (null passes through) and returns it.
FILE *mem_file(FILE *fp);
void mem_fclose(FILE *fp);

// Opens the calling thread's record; records nest, the inner one listing.
void mem_record_begin(void);
// Closes the innermost record. With keep, what it lists now belongs to
// whatever the load returned (and passes to the enclosing record, if any);
// without, every block still listed is freed and every file closed.
void mem_record_end(bool keep);

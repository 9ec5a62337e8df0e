// Memory stream: a data file read whole into memory, and the record of the
// four operations through which the chunk reader uses it.
#pragma once

#include <stdint.h>

struct Stream {
    int32_t size;     // logical size: the file's length rounded up to even
    int32_t offset;   // position of the next byte to read
    uint8_t *data;    // size bytes: the file, then a zero byte if its length is odd
    const char *name; // the caller's path text itself, not a copy
};

struct IffStream {
    Stream *handle;
    const char *name; // survives close: the chunk reader's failure report prints it
    // Copies length bytes at offset to destination and advances; a read past
    // size, or of a negative length, is fatal.
    int64_t (*read)(Stream *stream, void *destination, int64_t length);
    // method 0: to distance; 1: offset + distance; 2: size - distance. A target
    // past size or before 0, or another method, is fatal.
    void (*seek)(Stream *stream, int64_t distance, int method);
    int32_t (*tell)(Stream *stream);
    // Releases the buffer and the Stream; the IffStream record stays.
    void (*close)(Stream *stream);
};

// Loads the file at path whole. Fatal if it cannot be opened, is empty, too
// large for a 32-bit size, longer than 1 MiB and either not starting with a
// FORM chunk or more than 1 MiB longer than that chunk says it holds (so
// checked before it is read), or cannot be allocated or read in one request.
IffStream *stream_init(const char *path);

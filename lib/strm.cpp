// Memory stream: whole-file load, bounded reads and seeks.
#include "lib/strm.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "lib/file.h"
#include "lib/mem.h"

// Bytes a data file may hold past what its FORM chunk says it holds before
// it is refused unread: the readers read nothing there, and a damaged file
// keeps its readers' report unless it is this much longer.
static const int64_t FORM_SLACK = 1 << 20;

// The size the FORM chunk at the start of fp says it holds, with its header;
// -1 when the file starts with no FORM chunk.
static int64_t form_bytes(FILE *fp)
{
    unsigned char head[8];
    if (fread(head, 1, sizeof head, fp) != sizeof head || memcmp(head, "FORM", 4) != 0) return -1;
    return 8 + (int64_t)((uint32_t)head[4] << 24 | (uint32_t)head[5] << 16 | (uint32_t)head[6] << 8 | head[7]);
}

static int64_t dear(Stream *stream, void *destination, int64_t size)
{
    FATAL_IF(size < 0, "attempt to read a negative length %lld from stream %s", (long long)size, stream->name);
    FATAL_IF(stream->offset + size > stream->size, "attempt to read past the end of stream %u %s",
             (unsigned)(stream->offset + size), stream->name);
    if (size) memcpy(destination, stream->data + stream->offset, (size_t)size);
    stream->offset += (int32_t)size;
    return size;
}

static void seek(Stream *stream, int64_t distance, int method)
{
    int64_t offset;
    int kind = method != 0 && method != 1 && method != 2;
    FATAL_IF(kind, "bogus %d seek(%u) method called", method, (unsigned)distance);
    if (method == 0) offset = distance;
    else if (method == 1) offset = stream->offset + distance;
    else offset = stream->size - distance;
    FATAL_IF(offset > stream->size, "attempt to seek past the end of stream %u %s", (unsigned)offset, stream->name);
    FATAL_IF(offset < 0, "attempt to seek before the start of stream %lld %s", (long long)offset, stream->name);
    stream->offset = (int32_t)offset;
}

static int32_t tell(Stream *stream)
{
    return stream->offset;
}

static void stream_free(Stream *stream)
{
    mem_free(stream->data);
    mem_free(stream);
}

IffStream *stream_init(const char *path)
{
    Stream *stream = (Stream *)mem_malloc(sizeof(Stream));
    IffStream *iff_stream = (IffStream *)mem_malloc(sizeof(IffStream));
    FATAL_IF(!stream, "malloc(%u) failed", (unsigned)sizeof(Stream));
    FATAL_IF(!iff_stream, "malloc(%u) failed", (unsigned)sizeof(IffStream));
    stream->size = 0;
    stream->offset = 0;
    stream->data = nullptr;
    stream->name = path;
    iff_stream->handle = stream;
    iff_stream->name = path;
    iff_stream->read = dear;
    iff_stream->seek = seek;
    iff_stream->tell = tell;
    iff_stream->close = stream_free;

    // A FIFO, a directory or a device is refused before anything is read:
    // its length means nothing (a huge number on one file system, zero on
    // another) and a FIFO may never deliver a byte.
    int error;
    FILE *fp = mem_file(file_open_regular(path, &error));
    const bool regular = error != FILE_NOT_REGULAR;
    FATAL_IF(!regular, "%s is not a regular file", path);
    errno = error;
    FATAL_IF(!fp, "can't open %s", path);
    fseek(fp, 0, SEEK_END);
    long length = ftell(fp);
    // Kept for a regular file whose length still cannot be told.
    FATAL_IF(length < 0, "can't open %s", path);
    // The size must stay a positive 32-bit value once rounded up to even.
    FATAL_IF(length > INT32_MAX - 1, "%s is too large (%ld bytes)", path, length);
    stream->size = (int32_t)length;
    FATAL_IF(!stream->size, "%s is empty", path);
    // Checked before it is read whole: a long file must be what its chunk
    // holds (a FORM of its length, give or take a little).
    fseek(fp, 0, SEEK_SET);
    int64_t holds = length > FORM_SLACK ? form_bytes(fp) : length;
    FATAL_IF(holds < 0, "%s does not start with a FORM chunk (%ld bytes)", path, length);
    FATAL_IF(length > holds + FORM_SLACK, "%s is %ld bytes, more than its FORM chunk holds (%lld)", path, length,
             (long long)holds);
    fseek(fp, 0, SEEK_SET);
    int32_t even = (stream->size + 1) & ~1;
    stream->data = (uint8_t *)mem_malloc((size_t)even);
    FATAL_IF(!stream->data, "malloc(%u) failed", (unsigned)stream->size);
    stream->data[even - 1] = 0;
    size_t read = fread(stream->data, (size_t)stream->size, 1, fp);
    FATAL_IF(read != 1, "failed to read %u bytes from %s", (unsigned)stream->size, path);
    mem_fclose(fp);
    stream->size = even;
    return iff_stream;
}

// IFF chunk reader: levels, primitive reads and the chain report.
#include "iff/iff.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "lib/mem.h"

using namespace iff_id;

IffForm *iff_init(IffStream *iff_stream)
{
    // The fields get placeholder values before the first read, because a failed check below
    // already walks this level: a wrong first tag is reported with the chain "free".
    IffForm *form = (IffForm *)mem_malloc(sizeof(IffForm));
    FATAL_IF(!form, "malloc(%u) failed", (unsigned)sizeof(IffForm));
    form->size = 0;
    form->tag = iff_tag("free");
    form->parent = nullptr;
    form->iff_stream = iff_stream;
    IffTag name = iff_read_tag(form);
    int32_t size = iff_read_size(form);
    IFF_FAIL_IF(form, name != FORM);
    form->tag = FORM;
    // This size still includes the 4-byte form type. The file readers read that type next, store
    // it as the level's tag and take 4 off.
    form->size = size;
    return form;
}

IffForm *iff_form_new(IffForm *parent, int32_t size, IffTag tag)
{
    IffForm *form = (IffForm *)mem_malloc(sizeof(IffForm));
    // Reported on the parent, since the new level does not exist yet.
    IFF_FAIL_IF(parent, !form);
    form->size = size;
    form->tag = tag;
    form->parent = parent;
    form->iff_stream = parent->iff_stream;
    return form;
}

void iff_free(IffForm *form)
{
    if (form->iff_stream) {
        form->iff_stream->close(form->iff_stream->handle);
        // Nothing prints the stream's name after a successful parse.
        mem_free(form->iff_stream);
    }
    // Only this level and its ancestors are reachable here, so nested levels below it must already
    // have gone through iff_form_free.
    while (form) {
        IffForm *parent = form->parent;
        mem_free(form);
        form = parent;
    }
}

void iff_form_free(IffForm *form)
{
    mem_free(form);
}

void iff_fail(IffForm *form, const char *condition, const char *path, int line)
{
    IffStream *iff_stream = form->iff_stream;
    if (iff_stream) iff_stream->close(iff_stream->handle);
    DiagText t;
    diag_text_open(&t);
    fprintf(t.out, "iff check failed in %s(%d): %s, stream %s\n", path, line, condition,
            iff_stream ? iff_stream->name : "(none)");
    fprintf(t.out, "current chunk chain ");
    // Innermost level first: a failure inside a triangle form prints TRIS POLY APPR REAL.
    for (IffForm *level = form; level; level = level->parent) {
        char text[17];
        fprintf(t.out, "%s ", iff_tag_text(level->tag, text, true));
    }
    fprintf(t.out, "\n");
    diag_text_fail(&t);
}

void iff_unknown(IffForm *form, IffTag tag, const char *path, int line)
{
    // Four escaped bytes take 16 characters and a NUL; with the 14 characters before them, text
    // needs 31.
    char name[17], text[32];
    snprintf(text, sizeof text, "unknown chunk %s", iff_tag_text(tag, name, false));
    iff_fail(form, text, path, line);
}

char *iff_tag_text(IffTag tag, char *text, bool stop_at_zero)
{
    char *out = text;
    for (int i = 0; i < 4; i++) {
        const uint8_t c = (uint8_t)(tag >> 8 * i);
        if (c == 0 && stop_at_zero) break;
        if (c >= 0x20 && c < 0x7f) *out++ = (char)c;
        else out += snprintf(out, 5, "\\x%02x", c);
    }
    *out = 0;
    return text;
}

IffTag iff_read_tag(IffForm *form)
{
    IffTag tag;
    form->iff_stream->read(form->iff_stream->handle, &tag, 4);
    return tag;
}

// Charges nothing to the level: the read loops subtract size + 8 after each chunk. Bytes 00 00 00
// 53 give 83; a set top bit gives a negative size, which callers must reject.
int32_t iff_read_size(IffForm *form)
{
    uint8_t b[4];
    form->iff_stream->read(form->iff_stream->handle, b, 4);
    return (int32_t)((uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3]);
}

int16_t iff_read_short(IffForm *form)
{
    uint8_t b[2];
    form->iff_stream->read(form->iff_stream->handle, b, 2);
    return (int16_t)(b[0] | b[1] << 8);
}

void iff_read_block(IffForm *form, void *destination, int32_t length)
{
    form->iff_stream->read(form->iff_stream->handle, destination, length);
}

void iff_skip(IffForm *form, int32_t count)
{
    form->iff_stream->seek(form->iff_stream->handle, count, 1);
}

void iff_pad(IffForm *form)
{
    // The stream position decides, not the chunk size. An 83-byte chunk with data at 20 ends at
    // 103, so one byte is skipped and the level loses 92 in all.
    if (form->iff_stream->tell(form->iff_stream->handle) & 1) {
        iff_skip(form, 1);
        form->size -= 1;
    }
}

// A length equal to the remainder passes, and so does a negative one, so the sign must be checked
// separately.
void iff_need(IffForm *form, int32_t length)
{
    IffStream *s = form->iff_stream;
    int32_t position = s->tell(s->handle);
    s->seek(s->handle, 0, 2);
    int32_t end = s->tell(s->handle);
    s->seek(s->handle, position, 0);
    // The stream's own read check then reports exactly what a read would.
    if (length > end - position) s->read(s->handle, nullptr, length);
}

// IFF chunk reader: the chain of open FORM levels over one memory stream, the
// primitive reads of the format, and the failure report that prints the chain.
//
// A file is "FORM", a big-endian size N, a 4-character form type and N - 4
// bytes of chunks. A chunk is a 4-character tag, a big-endian size S and S
// bytes of data, then a pad byte when S is odd. A chunk tagged FORM nests:
// its first 4 data bytes are its type, the rest its chunks.
#pragma once

#include <stdint.h>

#include "lib/strm.h"

// Four characters in file order, as one little-endian word: 'F' is the low byte.
typedef uint32_t IffTag;

constexpr IffTag iff_tag(const char (&name)[5])
{
    return (uint32_t)(uint8_t)name[0] | (uint32_t)(uint8_t)name[1] << 8 | (uint32_t)(uint8_t)name[2] << 16 |
           (uint32_t)(uint8_t)name[3] << 24;
}

namespace iff_id {
constexpr IffTag FORM = iff_tag("FORM");
}

struct IffForm {
    int32_t size;          // bytes still to be consumed in this level
    IffTag tag;            // the level's identifier, as in the file
    IffForm *parent;       // the enclosing level; null for the top
    IffStream *iff_stream; // shared by every level of one file
};

// Opens the top FORM of the stream. Fatal ("name != FORM") if it is not one.
IffForm *iff_init(IffStream *iff_stream);
// A child level of the given size and tag on the parent's stream.
IffForm *iff_form_new(IffForm *parent, int32_t size, IffTag tag);
// Closes the stream and releases the level and every level above it.
void iff_free(IffForm *form);
// Releases one nested level once it has been read (its parent lives on).
void iff_form_free(IffForm *form);
// Closes the stream, prints the report and the chunk chain, exits with 2.
[[noreturn]] void iff_fail(IffForm *form, const char *condition, const char *path, int line);
// iff_fail with the condition "unknown chunk ABCD", the tag's bytes in file order.
[[noreturn]] void iff_unknown(IffForm *form, IffTag tag, const char *path, int line);
// The tag's four bytes as text: printable characters as they are, any other
// byte as \xNN, so that a tag from a file cannot drive a terminal or split a
// one-line report. A zero byte ends the text early when stop_at_zero is set,
// as the chain line prints a tag. Returns text (at least 17 bytes).
char *iff_tag_text(IffTag tag, char *text, bool stop_at_zero);

IffTag iff_read_tag(IffForm *form);
int32_t iff_read_size(IffForm *form);  // big-endian
int16_t iff_read_short(IffForm *form); // little-endian, sign-extended
void iff_read_block(IffForm *form, void *destination, int32_t length);
void iff_skip(IffForm *form, int32_t count);
// Skips the pad byte at an odd position and charges it to form's size.
void iff_pad(IffForm *form);
// Fatal with the stream's read-past-the-end report unless length more bytes
// remain: readers call it before allocating from a declared chunk size.
void iff_need(IffForm *form, int32_t length);

#define IFF_UNKNOWN(form, tag) iff_unknown(form, tag, __FILE__, __LINE__)

#define IFF_FAIL_IF(form, condition)                                  \
    do {                                                              \
        if (condition) iff_fail(form, #condition, __FILE__, __LINE__); \
    } while (0)

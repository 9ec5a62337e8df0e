// Expected reports as regular expressions, and byte patches for malformed
// fixtures made from the writer's files.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>

#include "tests/fixture.h"
#include "write/iffwrite.h"

// text with every character that a POSIX extended expression treats specially escaped.
inline std::string regex_quote(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (strchr("\\^$.|?*+()[]{}", c)) out += '\\';
        out += c;
    }
    return out;
}

// The whole chunk-reader report: the check in source, then the chain line
// (levels innermost first, each followed by a blank).
inline std::string iff_report(const char *source, const std::string &condition, const std::string &chain)
{
    return "iff check failed in " + regex_quote(source) + "\\([0-9]+\\): " + regex_quote(condition) +
           ", stream [^\n]*\ncurrent chunk chain " + regex_quote(chain) + "\n$";
}

// The first line of a standard report and the start of the system message line.
inline std::string fatal_line(const char *source, const char *function, const std::string &condition,
                              const std::string &detail)
{
    return "^" + regex_quote(source) + "\\([0-9]+\\)\\[" + function + "\\]: " + regex_quote(condition) + ", " +
           regex_quote(detail) + "\nsystem message: ";
}

// Offset of the first occurrence of the four characters tag at or after from.
inline size_t find_tag(const Bytes &bytes, const char *tag, size_t from = 0)
{
    for (size_t i = from; i + 4 <= bytes.size(); i++)
        if (memcmp(&bytes[i], tag, 4) == 0) return i;
    return SIZE_MAX;
}

inline void put_be32_at(Bytes &bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++) bytes[at + i] = (uint8_t)(value >> (24 - 8 * i));
}

inline uint32_t be32_at(const Bytes &bytes, size_t at)
{
    return (uint32_t)bytes[at] << 24 | (uint32_t)bytes[at + 1] << 16 | (uint32_t)bytes[at + 2] << 8 | bytes[at + 3];
}

// Adds delta to the size of the form of that type (the first one found).
inline void patch_form_size(Bytes &bytes, const char *type, int32_t delta)
{
    size_t at = find_tag(bytes, type);
    put_be32_at(bytes, at - 4, be32_at(bytes, at - 4) + (uint32_t)delta);
}

// A whole file: FORM of that type around what body writes.
template <typename Body> Bytes iff_form_bytes(const char *type, Body body)
{
    IffWriter w;
    iffw_form_begin(&w, type);
    body(&w);
    iffw_form_end(&w);
    return w.out;
}

// A malformed file and the chunk-reader report it must end with.
struct MalformedFile {
    const char *name;
    Bytes bytes;
    const char *condition;
    const char *chain;
};

// Reads every file of the table with read(name, bytes) and expects the
// report of the reader in source, with exit status 2.
template <typename Read, size_t N>
void expect_iff_reports(const char *source, Read read, const MalformedFile (&files)[N])
{
    for (const MalformedFile &f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_FATAL(read(f.name, f.bytes), iff_report(source, f.condition, f.chain));
    }
}

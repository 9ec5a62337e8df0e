// The chunk tree walk.
#include "tools/inspect/tree.h"

#include <ctype.h>

#include <string>

// The walk's view of one file.
struct TreeWalk {
    FILE *out;
    const uint8_t *data;
    int32_t size;
};

static uint32_t read_be32(const uint8_t *p)
{
    // Each byte is widened to unsigned before the shift, since a first byte of 0x80 or more
    // shifted by 24 as a plain int would not fit. The bytes 00 00 01 02 give 258.
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Four bytes as text; bytes that are not printable show as '.'.
static std::string tag_text(const uint8_t *p)
{
    std::string text;
    for (int i = 0; i < 4; i++) text += isprint(p[i]) ? (char)p[i] : '.';
    return text;
}

// Returns false every time, so that tree_print can report the damage and end the walk in one
// return statement.
static bool damaged(TreeWalk *walk, int64_t offset, const std::string &why)
{
    fprintf(walk->out, "damaged at offset %lld: %s\n", (long long)offset, why.c_str());
    return false;
}

static void tree_line(TreeWalk *walk, int64_t offset, int64_t size, int depth, const std::string &what, bool pad)
{
    // The empty string printed with width 2 * depth makes the indent; offset and size keep their
    // columns at any depth.
    fprintf(walk->out, "%8lld %8lld  %*s%s%s\n", (long long)offset, (long long)size, 2 * depth, "", what.c_str(),
            pad ? "  +pad" : "");
}

// An open FORM: nested FORMs are walked with an explicit stack of them.
struct TreeLevel {
    // Excludes the pad byte, which is stepped over only when the level is closed.
    int64_t end;      // offset at which the FORM's bytes end
    bool pad;         // a pad byte follows them
    std::string type;
};

// Walks the chunks in file order and returns true only if the outermost FORM closes exactly at its
// end. Most chunks get their line before their size is checked, so the damaged one is usually the
// last line above the report.
bool tree_print(FILE *out, const uint8_t *data, int32_t size)
{
    TreeWalk walk = {out, data, size};
    fprintf(out, "  offset     size  chunk\n");
    if (size < 12) return damaged(&walk, 0, "the file is too short for a FORM header (12 bytes)");
    if (read_be32(data) != read_be32((const uint8_t *)"FORM"))
        return damaged(&walk, 0, "the file begins with " + tag_text(data) + ", not FORM");
    int64_t form_size = read_be32(data + 4);
    std::string type = tag_text(data + 8);
    tree_line(&walk, 0, form_size, 0, "FORM " + type, false);
    if (form_size < 4) return damaged(&walk, 4, "a FORM size below 4 leaves no room for its type");

    TreeLevel stack[64];
    int depth = 0;
    // A FORM's size counts from byte 8 and includes the 4-byte type. With size 4 the end is 12,
    // where the walk starts, so an empty FORM closes at once.
    stack[0] = {8 + form_size, false, type};
    int64_t at = 12;
    for (;;) {
        // Close the FORMs that end here; a pad byte after an odd-sized one
        // belongs to the level around it.
        while (depth >= 0 && at == stack[depth].end) at += stack[depth--].pad;
        if (depth < 0) break;
        const TreeLevel &level = stack[depth];
        if (at > level.end)
            return damaged(&walk, at, "the last chunk runs " + std::to_string(at - level.end) +
                                          " bytes past the end of FORM " + level.type);
        // Must come before the tag and size are read, as the FORM's own size may reach beyond the
        // file.
        if (at + 8 > size) return damaged(&walk, at, "the file ends inside a chunk header");
        if (at + 8 > level.end)
            return damaged(&walk, at, "a chunk header does not fit in the " + std::to_string(level.end - at) +
                                          " bytes left in FORM " + level.type);
        std::string tag = tag_text(data + at);
        // Read as signed, so FF FF FF FF becomes -1 and is reported below instead of moving the
        // walk far ahead.
        int64_t chunk = (int32_t)read_be32(data + at + 4);
        if (chunk < 0) {
            tree_line(&walk, at, chunk, depth + 1, tag, false);
            return damaged(&walk, at + 4, "negative chunk size");
        }
        int64_t data_end = at + 8 + chunk;
        // Chunks start at even offsets here, so an odd end means an odd size: a 5-byte chunk at 12
        // ends at 25 and the next starts at 26.
        bool pad = data_end & 1;
        // A FORM too small for its type, or cut off before it, is handled as a plain chunk below.
        if (tag == "FORM" && chunk >= 4 && at + 12 <= size) {
            std::string nested = tag_text(data + at + 8);
            tree_line(&walk, at, chunk, depth + 1, "FORM " + nested, pad);
            if (data_end > level.end)
                return damaged(&walk, at, "FORM " + nested + " runs " + std::to_string(data_end - level.end) +
                                              " bytes past the end of FORM " + level.type);
            if (depth + 1 == (int)(sizeof stack / sizeof stack[0]))
                return damaged(&walk, at, "FORMs nested too deep to show");
            // The pad byte of an odd-sized FORM belongs to the enclosing level.
            if (pad && data_end + 1 > level.end)
                return damaged(&walk, data_end, "the pad byte runs past the end of FORM " + level.type);
            stack[++depth] = {data_end, pad, nested};
            // Steps over tag, size and type only, so the next round reads the first chunk inside
            // the nested FORM.
            at += 12;
            continue;
        }
        tree_line(&walk, at, chunk, depth + 1, tag, pad);
        if (data_end > size)
            return damaged(&walk, at, tag + " runs " + std::to_string(data_end - size) + " bytes past the end of the file");
        if (data_end + pad > level.end)
            return damaged(&walk, at, tag + " runs " + std::to_string(data_end + pad - level.end) +
                                          " bytes past the end of FORM " + level.type);
        at = data_end + pad;
    }
    if (at < size) fprintf(out, "%8lld %8lld  (bytes after the FORM, not read)\n", (long long)at, (long long)(size - at));
    return true;
}

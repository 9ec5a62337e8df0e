// The binary form of glTF, a .glb: a 12-byte header ("glTF", version 2, the
// file's length), the JSON chunk, then the BIN chunk when there are bytes;
// a chunk is its length, its type ("JSON", "BIN\0") and its data, padded to
// 4 bytes (the JSON with spaces, the BIN with zeros). Numbers are 32-bit
// little-endian.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Whether the bytes start as a .glb does.
bool glb_magic(const uint8_t *data, size_t size);
// The .glb of a document and its binary buffer (none when bin is empty).
void glb_write(const std::string &json, const std::vector<uint8_t> &bin, std::vector<uint8_t> *glb);

// Where a .glb's chunks lie in its bytes.
struct GlbChunks {
    const char *json;
    size_t json_size;
    const uint8_t *bin; // null without a BIN chunk
    size_t bin_size;
};
// Splits a .glb, every length checked against the bytes there are: false
// with *why ("the .glb ...") when the header or a chunk's length claims more
// than the file holds, or the JSON chunk is missing. A chunk of another type
// after the JSON is skipped, as the format allows.
bool glb_split(const uint8_t *data, size_t size, GlbChunks *chunks, std::string *why);

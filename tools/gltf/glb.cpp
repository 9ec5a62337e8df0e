// Writing and splitting the binary form.
#include "tools/gltf/glb.h"

#include <string.h>

// Builds a .glb from a JSON text and a binary buffer, and finds those two parts again in the bytes
// of one. Numbers go through put_u32 and get_u32 byte by byte, so neither the host's byte order
// nor the alignment of the data matters. glb_split copies nothing: the pointers it gives lie in
// the caller's bytes and last only as long as those do.
enum : uint32_t {
    GLB_MAGIC = 0x46546C67, // "glTF"
    GLB_VERSION = 2,
    CHUNK_JSON = 0x4E4F534A, // "JSON"
    CHUNK_BIN = 0x004E4942,  // "BIN\0"
};

static void put_u32(std::vector<uint8_t> *out, uint32_t value)
{
    for (int i = 0; i < 4; i++) out->push_back((uint8_t)(value >> (8 * i)));
}

static uint32_t get_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

bool glb_magic(const uint8_t *data, size_t size)
{
    return size >= 4 && get_u32(data) == GLB_MAGIC;
}

void glb_write(const std::string &json, const std::vector<uint8_t> &bin, std::vector<uint8_t> *out)
{
    // Rounded up to a multiple of 4: 5 bytes take 8, and 8 stay 8. The chunk headers carry these
    // padded sizes.
    size_t json_size = (json.size() + 3) / 4 * 4, bin_size = (bin.size() + 3) / 4 * 4;
    out->clear();
    out->reserve(12 + 8 + json_size + (bin.empty() ? 0 : 8 + bin_size));
    put_u32(out, GLB_MAGIC);
    put_u32(out, GLB_VERSION);
    put_u32(out, (uint32_t)(12 + 8 + json_size + (bin.empty() ? 0 : 8 + bin_size)));
    put_u32(out, (uint32_t)json_size);
    put_u32(out, CHUNK_JSON);
    out->insert(out->end(), json.begin(), json.end());
    out->resize(out->size() + json_size - json.size(), ' ');
    if (!bin.empty()) {
        put_u32(out, (uint32_t)bin_size);
        put_u32(out, CHUNK_BIN);
        out->insert(out->end(), bin.begin(), bin.end());
        out->resize(out->size() + bin_size - bin.size(), 0);
    }
}

bool glb_split(const uint8_t *data, size_t size, GlbChunks *chunks, std::string *why)
{
    *chunks = GlbChunks{nullptr, 0, nullptr, 0};
    // 12 bytes of file header and 8 of the JSON chunk's header: the reads at 8, 12 and 16 below
    // stay inside.
    if (size < 20) {
        *why = "the .glb is shorter than its header";
        return false;
    }
    size_t length = get_u32(data + 8);
    if (length > size) {
        *why = "the .glb is " + std::to_string(size) + " bytes, not the " + std::to_string(length) +
               " its header says";
        return false;
    }
    uint32_t json_size = get_u32(data + 12);
    // length is compared with 20 first, so that length - 20 cannot wrap.
    if (length < 20 || get_u32(data + 16) != CHUNK_JSON || json_size > length - 20) {
        *why = "the .glb has no whole JSON chunk";
        return false;
    }
    chunks->json = (const char *)data + 20;
    chunks->json_size = json_size;
    size_t at = 20 + (size_t)json_size;
    // at is at most length after the test above. Fewer than 8 bytes cannot hold a chunk header, so
    // they count as no BIN chunk.
    if (length - at < 8) return true;
    uint32_t chunk_size = get_u32(data + at), type = get_u32(data + at + 4);
    if (chunk_size > length - at - 8) {
        *why = "the .glb's chunk after the JSON claims " + std::to_string(chunk_size) + " bytes, past the end of the file";
        return false;
    }
    if (type == CHUNK_BIN) {
        chunks->bin = data + at + 8;
        chunks->bin_size = chunk_size;
    }
    return true;
}

// base64 and data URIs.
#include "tools/gltf/base64.h"

// Turns bytes into padded base64 text, three bytes at a time, and puts that text into a data URI.
std::string base64_encode(const uint8_t *data, size_t size)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        uint32_t v = (uint32_t)data[i] << 16 | (i + 1 < size ? (uint32_t)data[i + 1] << 8 : 0) |
                     (i + 2 < size ? (uint32_t)data[i + 2] : 0);
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        // One leftover byte gives two letters and "==", two give three letters and "=": the single
        // byte 0 becomes "AA==".
        out += i + 1 < size ? table[v >> 6 & 63] : '=';
        out += i + 2 < size ? table[v & 63] : '=';
    }
    return out;
}

std::string data_uri(const char *mime, const uint8_t *data, size_t size)
{
    return std::string("data:") + mime + ";base64," + base64_encode(data, size);
}

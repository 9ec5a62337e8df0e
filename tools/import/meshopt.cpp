// EXT_meshopt_compression: buffer views compressed with meshoptimizer's
// codecs are decoded before the glTF library reads the model, which would
// otherwise take the compressed bytes (or the empty fallback buffer) for
// the data. The model is handed on as .gltf text with every buffer inside.
#include <string.h>

#include <nlohmann/json.hpp>

#include "tools/import/import_stages.h"

#ifdef TALVO_MESHOPT
#include <meshoptimizer.h>

// Finds the buffer views that carry the extension, decodes each one and rewrites the JSON so that
// they are plain views. The bytes of every buffer are gathered first, because a view names its
// compressed source by buffer index. The decoded views are then joined into one new buffer,
// appended after the existing ones, and each view is pointed at its place there. All buffers end
// up as base64 data URIs, so the rewritten text needs no file beside it. Checks report through
// import_fail, and the code after them relies on that call not returning.
static int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

static std::vector<uint8_t> base64_decode(const std::string &text, size_t from)
{
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = from; i < text.size(); i++) {
        int v = base64_value(text[i]);
        // The first character outside the alphabet ends the data, which is how the '=' padding is
        // dropped.
        if (v < 0) break;
        bits = bits << 6 | (uint32_t)v;
        if (++count == 4) {
            out.insert(out.end(), {(uint8_t)(bits >> 16), (uint8_t)(bits >> 8), (uint8_t)bits});
            bits = 0, count = 0;
        }
    }
    // A short last group holds 18 or 12 bits, whose lowest 2 or 4 are filler. "TWE=" gives 19, 22,
    // 4, so bits is 79236, and the shifts by 10 and 2 yield 77 and 97, "Ma".
    if (count == 3) out.insert(out.end(), {(uint8_t)(bits >> 10), (uint8_t)(bits >> 2)});
    if (count == 2) out.push_back((uint8_t)(bits >> 4));
    return out;
}

static std::string base64_encode(const std::vector<uint8_t> &data)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3) {
        uint32_t v = (uint32_t)data[i] << 16 | (i + 1 < data.size() ? (uint32_t)data[i + 1] << 8 : 0) |
                     (i + 2 < data.size() ? data[i + 2] : 0);
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += i + 1 < data.size() ? table[v >> 6 & 63] : '=';
        out += i + 2 < data.size() ? table[v & 63] : '=';
    }
    return out;
}

// Every buffer's bytes: the .glb's own, a data URI's, a file's beside the
// model; none for a fallback buffer, which holds nothing.
static std::vector<std::vector<uint8_t>> buffers_read(const nlohmann::json &doc, const std::vector<uint8_t> &bin,
                                                      const std::string &base_dir, bool allow_files)
{
    std::vector<std::vector<uint8_t>> buffers;
    if (!doc.contains("buffers") || !doc["buffers"].is_array()) return buffers;
    for (size_t b = 0; b < doc["buffers"].size(); b++) {
        const nlohmann::json &buffer = doc["buffers"][b];
        std::string uri = buffer.is_object() && buffer.contains("uri") && buffer["uri"].is_string()
                              ? buffer["uri"].get<std::string>()
                              : "";
        std::vector<uint8_t> bytes;
        // Only the first buffer may stand for the binary chunk. An empty entry is still pushed for
        // a buffer without bytes, so that positions here stay equal to the indices in the JSON.
        if (uri.empty() && b == 0) {
            bytes = bin;
        } else if (uri.rfind("data:", 0) == 0) {
            size_t comma = uri.find(";base64,");
            if (comma != std::string::npos) bytes = base64_decode(uri, comma + 8);
        } else if (!uri.empty()) {
            std::string why;
            if (!allow_files) import_fail("buffer %zu is a file beside the model, which is not read here", b);
            if (!file_read_regular(base_dir + uri, &bytes, &why))
                import_fail("buffer %zu: %s %s", b, uri.c_str(), why.c_str());
        }
        buffers.push_back(bytes);
    }
    return buffers;
}

static size_t json_size_value(const nlohmann::json &o, const char *key, size_t fallback)
{
    // An absent key takes the fallback, but one that is present as a negative number, a fraction
    // or a string is refused.
    if (!o.contains(key)) return fallback;
    if (!o[key].is_number_unsigned()) import_fail("a meshopt buffer view's %s is not a count", key);
    return o[key].get<size_t>();
}

// One compressed view decoded; its bytes are count x byteStride.
static std::vector<uint8_t> view_decode(const nlohmann::json &ext, const std::vector<std::vector<uint8_t>> &buffers,
                                        size_t v)
{
    // The fallback for the buffer is the largest size_t, so a missing name fails the range check
    // below instead of meaning buffer 0.
    size_t buffer = json_size_value(ext, "buffer", (size_t)-1), offset = json_size_value(ext, "byteOffset", 0);
    size_t length = json_size_value(ext, "byteLength", 0), stride = json_size_value(ext, "byteStride", 0);
    size_t count = json_size_value(ext, "count", 0);
    if (buffer >= buffers.size()) import_fail("buffer view %zu: its meshopt data names no buffer", v);
    const std::vector<uint8_t> &src = buffers[buffer];
    // Compared by subtraction, since offset + length could wrap round. With 120 bytes and an
    // offset of 100, a length of up to 20 passes.
    if (offset > src.size() || length > src.size() - offset)
        import_fail("buffer view %zu: its meshopt data reaches past the end of buffer %zu", v, buffer);
    // The codecs shrink data at most some 32 times: more is a broken count.
    if (stride == 0 || stride > 256 || count > ((size_t)64 * length + 4096) / stride)
        import_fail("buffer view %zu: %zu elements of %zu bytes from %zu bytes of meshopt data", v, count, stride,
                    length);
    std::vector<uint8_t> out(count * stride);
    std::string mode = ext.value("mode", std::string("ATTRIBUTES")), filter = ext.value("filter", std::string("NONE"));
    // An unknown filter matches none of these and is refused like one with the wrong stride.
    bool fits = filter == "NONE" || (filter == "OCTAHEDRAL" && (stride == 4 || stride == 8)) ||
                (filter == "QUATERNION" && stride == 8) || (filter == "EXPONENTIAL" && stride % 4 == 0);
    if (!fits || (filter != "NONE" && mode != "ATTRIBUTES"))
        import_fail("buffer view %zu: the meshopt filter %s does not fit its data", v, filter.c_str());
    const uint8_t *in = src.data() + offset;
    // Stays -1 when no branch is taken, so an unknown mode, or a stride or count its codec does
    // not accept (TRIANGLES with 7 indices), ends in the same error as corrupt data.
    int rc = -1;
    if (mode == "ATTRIBUTES" && stride % 4 == 0)
        rc = meshopt_decodeVertexBuffer(out.data(), count, stride, in, length);
    else if (mode == "TRIANGLES" && (stride == 2 || stride == 4) && count % 3 == 0)
        rc = meshopt_decodeIndexBuffer(out.data(), count, stride, in, length);
    else if (mode == "INDICES" && (stride == 2 || stride == 4))
        rc = meshopt_decodeIndexSequence(out.data(), count, stride, in, length);
    if (rc != 0) import_fail("buffer view %zu: its meshopt data (%s) cannot be decoded", v, mode.c_str());
    // Filters rewrite the decoded elements in place at the same stride, so they must follow a
    // successful decode, and the size of the output does not change.
    if (filter == "OCTAHEDRAL")
        meshopt_decodeFilterOct(out.data(), count, stride);
    else if (filter == "QUATERNION")
        meshopt_decodeFilterQuat(out.data(), count, stride);
    else if (filter == "EXPONENTIAL")
        meshopt_decodeFilterExp(out.data(), count, stride);
    return out;
}

// The names of extensions without this one.
static void extension_drop(nlohmann::json *doc, const char *list)
{
    if (!doc->contains(list) || !(*doc)[list].is_array()) return;
    nlohmann::json kept = nlohmann::json::array();
    for (const nlohmann::json &e : (*doc)[list])
        if (e != "EXT_meshopt_compression") kept.push_back(e);
    (*doc)[list] = kept;
}

// Returns false and leaves *text alone when the JSON does not parse or no view uses the extension;
// the caller then keeps its own bytes.
bool meshopt_unpack(const char *json, size_t json_size, const std::vector<uint8_t> &bin, const std::string &base_dir,
                    bool allow_files, std::string *text)
{
    nlohmann::json doc = nlohmann::json::parse(json, json + json_size, nullptr, false);
    if (!doc.is_object() || !doc.contains("bufferViews") || !doc["bufferViews"].is_array()) return false;
    bool used = false;
    for (const nlohmann::json &view : doc["bufferViews"])
        used = used || (view.is_object() && view.contains("extensions") && view["extensions"].is_object() &&
                        view["extensions"].contains("EXT_meshopt_compression"));
    // Leaving here spares other models the reading of their buffers, which may open files or fail.
    if (!used) return false;
    std::vector<std::vector<uint8_t>> buffers = buffers_read(doc, bin, base_dir, allow_files);
    std::vector<uint8_t> decoded;
    for (size_t v = 0; v < doc["bufferViews"].size(); v++) {
        nlohmann::json &view = doc["bufferViews"][v];
        if (!view.is_object() || !view.contains("extensions") || !view["extensions"].is_object() ||
            !view["extensions"].contains("EXT_meshopt_compression"))
            continue;
        const nlohmann::json &ext = view["extensions"]["EXT_meshopt_compression"];
        if (!ext.is_object()) import_fail("buffer view %zu: its meshopt data is not described", v);
        std::vector<uint8_t> out = view_decode(ext, buffers, v);
        while (decoded.size() % 4) decoded.push_back(0);
        // The index the new buffer will get when it is appended below. The offset is taken after
        // the padding and before the insert: if the first view decodes to 6 bytes, the second
        // starts at 8.
        view["buffer"] = buffers.size();
        view["byteOffset"] = decoded.size();
        view["byteLength"] = out.size();
        view["byteStride"] = ext["byteStride"];
        // Index data is tightly packed and glTF keeps byteStride for vertex attributes. Without
        // it, accessor_bytes steps by the element's size.
        if (ext.value("mode", std::string("ATTRIBUTES")) != "ATTRIBUTES") view.erase("byteStride");
        // ext refers into this object, so nothing may read it after the erase.
        view["extensions"].erase("EXT_meshopt_compression");
        decoded.insert(decoded.end(), out.begin(), out.end());
    }
    // Every buffer inside the text; a fallback buffer, now named by no view,
    // as one byte.
    for (size_t b = 0; b < buffers.size(); b++) {
        // The whole entry is replaced, so a URI naming a file is gone and the file is not read a
        // second time.
        nlohmann::json &buffer = doc["buffers"][b];
        std::vector<uint8_t> bytes = buffers[b].empty() ? std::vector<uint8_t>(1, 0) : buffers[b];
        buffer = {{"byteLength", bytes.size()},
                  {"uri", "data:application/octet-stream;base64," + base64_encode(bytes)}};
    }
    // Must come last and only once, as the views already name this position.
    doc["buffers"].push_back(
        {{"byteLength", decoded.size()}, {"uri", "data:application/octet-stream;base64," + base64_encode(decoded)}});
    // No view carries the extension any more, so the lists must not announce it either. Other
    // names keep their order.
    extension_drop(&doc, "extensionsUsed");
    extension_drop(&doc, "extensionsRequired");
    *text = doc.dump();
    return true;
}

#else

// Without the decoder nothing is unpacked. A model that requires the extension is refused by
// required_extensions_check, whose list leaves the name out of such a build.
bool meshopt_unpack(const char *, size_t, const std::vector<uint8_t> &, const std::string &, bool, std::string *)
{
    return false;
}

#endif

// Compressed geometry: buffer views compressed with meshoptimizer's codecs
// (EXT_meshopt_compression) and meshes compressed with Draco
// (KHR_draco_mesh_compression) are decoded before the glTF library reads the
// model, which would otherwise take the compressed bytes (or an empty
// fallback buffer) for the data. The model is handed on as .gltf text with
// every buffer inside it and the decoded data in a buffer of its own.
#include <string.h>

#include <nlohmann/json.hpp>

#include "tools/import/import_stages.h"

#ifdef TALVO_MESHOPT
#include <meshoptimizer.h>
#endif
#ifdef TALVO_DRACO
#include <draco/compression/decode.h>
#endif

// Gives -1 for a character outside the base64 alphabet, the padding '=' included; base64_decode
// takes that as the end of the data.
static int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// Decodes from index from on, gathering four 6-bit digits into 24 bits and so three bytes. A line
// break or other stray character ends the result without an error.
static std::vector<uint8_t> base64_decode(const std::string &text, size_t from)
{
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = from; i < text.size(); i++) {
        int v = base64_value(text[i]);
        if (v < 0) break;
        bits = bits << 6 | (uint32_t)v;
        if (++count == 4) {
            out.insert(out.end(), {(uint8_t)(bits >> 16), (uint8_t)(bits >> 8), (uint8_t)bits});
            bits = 0, count = 0;
        }
    }
    // Three digits left are 18 bits, of which the top 16 are two bytes: TWE= gives 79236, whose
    // shifts by 10 and 2 leave 77 and 97, the text Ma. Two digits are 12 bits for one byte, and a
    // single digit is too little for a byte and is dropped.
    if (count == 3) out.insert(out.end(), {(uint8_t)(bits >> 10), (uint8_t)(bits >> 2)});
    if (count == 2) out.push_back((uint8_t)(bits >> 4));
    return out;
}

static std::string base64_encode(const std::vector<uint8_t> &data)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3) {
        // Bytes missing from the last group count as zero here and are marked by '=' below: one
        // zero byte becomes AA==.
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
    // Entry b belongs to buffer b of the document: an entry is pushed even when nothing was read
    // for it, as the views name buffers by number.
    std::vector<std::vector<uint8_t>> buffers;
    if (!doc.contains("buffers") || !doc["buffers"].is_array()) return buffers;
    for (size_t b = 0; b < doc["buffers"].size(); b++) {
        const nlohmann::json &buffer = doc["buffers"][b];
        std::string uri = buffer.is_object() && buffer.contains("uri") && buffer["uri"].is_string()
                              ? buffer["uri"].get<std::string>()
                              : "";
        std::vector<uint8_t> bytes;
        // Only the first buffer may stand for the .glb's own bytes; a later one without a uri
        // stays empty and counts as a fallback buffer.
        if (uri.empty() && b == 0) {
            bytes = bin;
        } else if (uri.rfind("data:", 0) == 0) {
            // The 8 skips ;base64, itself. A data URI in another encoding leaves the entry empty.
            size_t comma = uri.find(";base64,");
            if (comma != std::string::npos) bytes = base64_decode(uri, comma + 8);
        } else if (!uri.empty()) {
            std::string why;
            if (!allow_files) import_fail("buffer %zu is a file beside the model, which is not read here", b);
            // The uri is joined on as it is, so base_dir has to end in a separator or be empty.
            if (!file_read_regular(base_dir + uri, &bytes, &why))
                import_fail("buffer %zu: %s %s", b, uri.c_str(), why.c_str());
        }
        buffers.push_back(bytes);
    }
    return buffers;
}

static bool has_extension(const nlohmann::json &o, const char *name)
{
    return o.is_object() && o.contains("extensions") && o["extensions"].is_object() && o["extensions"].contains(name);
}

// The decoded data, appended 4-byte aligned as a view of the new buffer.
static int view_append(nlohmann::json *doc, std::vector<uint8_t> *decoded, size_t buffer,
                       const std::vector<uint8_t> &bytes)
{
    while (decoded->size() % 4) decoded->push_back(0);
    (*doc)["bufferViews"].push_back(
        {{"buffer", buffer}, {"byteOffset", decoded->size()}, {"byteLength", bytes.size()}});
    // These bytes go in after the view is added, whose byteOffset is the size before them.
    decoded->insert(decoded->end(), bytes.begin(), bytes.end());
    // Adding a view can move the array's elements, so a caller may not keep a reference to a
    // single view across this call.
    return (int)(*doc)["bufferViews"].size() - 1;
}

#ifdef TALVO_MESHOPT
static size_t json_size_value(const nlohmann::json &o, const char *key, size_t fallback)
{
    if (!o.contains(key)) return fallback;
    if (!o[key].is_number_unsigned()) import_fail("a meshopt buffer view's %s is not a count", key);
    return o[key].get<size_t>();
}

// One compressed view decoded; its bytes are count x byteStride.
static std::vector<uint8_t> view_decode(const nlohmann::json &ext, const std::vector<std::vector<uint8_t>> &buffers,
                                        size_t v)
{
    // An absent buffer becomes the largest size_t, which the range check below refuses along with
    // other numbers that are too large. That check and the ones after it count on import_fail not
    // returning.
    size_t buffer = json_size_value(ext, "buffer", (size_t)-1), offset = json_size_value(ext, "byteOffset", 0);
    size_t length = json_size_value(ext, "byteLength", 0), stride = json_size_value(ext, "byteStride", 0);
    size_t count = json_size_value(ext, "count", 0);
    if (buffer >= buffers.size()) import_fail("buffer view %zu: its meshopt data names no buffer", v);
    const std::vector<uint8_t> &src = buffers[buffer];
    // This is written as a subtraction because offset + length could wrap round and pass.
    if (offset > src.size() || length > src.size() - offset)
        import_fail("buffer view %zu: its meshopt data reaches past the end of buffer %zu", v, buffer);
    // The codecs shrink data at most some 32 times: more is a broken count.
    if (stride == 0 || stride > 256 || count > ((size_t)64 * length + 4096) / stride)
        import_fail("buffer view %zu: %zu elements of %zu bytes from %zu bytes of meshopt data", v, count, stride,
                    length);
    // The check above keeps this at no more than 64 times length plus 4096 bytes: 100 compressed
    // bytes at stride 16 allow 656 elements, so 10496 bytes.
    std::vector<uint8_t> out(count * stride);
    std::string mode = ext.value("mode", std::string("ATTRIBUTES")), filter = ext.value("filter", std::string("NONE"));
    // Each filter rewrites elements of a fixed shape: octahedral ones of 4 or 8 bytes, quaternions
    // of 8, exponential ones made of 32-bit words. Another stride would make it misread the
    // elements, and index data takes no filter.
    bool fits = filter == "NONE" || (filter == "OCTAHEDRAL" && (stride == 4 || stride == 8)) ||
                (filter == "QUATERNION" && stride == 8) || (filter == "EXPONENTIAL" && stride % 4 == 0);
    if (!fits || (filter != "NONE" && mode != "ATTRIBUTES"))
        import_fail("buffer view %zu: the meshopt filter %s does not fit its data", v, filter.c_str());
    const uint8_t *in = src.data() + offset;
    // The value stays -1 when the mode is unknown or its stride or count does not fit, so those
    // cases fail at the same check as corrupt data.
    int rc = -1;
    if (mode == "ATTRIBUTES" && stride % 4 == 0)
        rc = meshopt_decodeVertexBuffer(out.data(), count, stride, in, length);
    else if (mode == "TRIANGLES" && (stride == 2 || stride == 4) && count % 3 == 0)
        rc = meshopt_decodeIndexBuffer(out.data(), count, stride, in, length);
    else if (mode == "INDICES" && (stride == 2 || stride == 4))
        rc = meshopt_decodeIndexSequence(out.data(), count, stride, in, length);
    if (rc != 0) import_fail("buffer view %zu: its meshopt data (%s) cannot be decoded", v, mode.c_str());
    // The filters work in place on the bytes the codec has just restored, so they come second.
    if (filter == "OCTAHEDRAL")
        meshopt_decodeFilterOct(out.data(), count, stride);
    else if (filter == "QUATERNION")
        meshopt_decodeFilterQuat(out.data(), count, stride);
    else if (filter == "EXPONENTIAL")
        meshopt_decodeFilterExp(out.data(), count, stride);
    return out;
}

// Every compressed view rewritten to name its decoded bytes.
static void meshopt_views(nlohmann::json *doc, const std::vector<std::vector<uint8_t>> &buffers,
                          std::vector<uint8_t> *decoded)
{
    for (size_t v = 0; v < (*doc)["bufferViews"].size(); v++) {
        nlohmann::json &view = (*doc)["bufferViews"][v];
        if (!has_extension(view, "EXT_meshopt_compression")) continue;
        const nlohmann::json ext = view["extensions"]["EXT_meshopt_compression"];
        if (!ext.is_object()) import_fail("buffer view %zu: its meshopt data is not described", v);
        std::vector<uint8_t> out = view_decode(ext, buffers, v);
        while (decoded->size() % 4) decoded->push_back(0);
        // This is one past the last buffer read, the number that the buffer appended by
        // compressed_unpack will have.
        view["buffer"] = buffers.size();
        view["byteOffset"] = decoded->size();
        view["byteLength"] = out.size();
        // Only vertex data gets a stride back; glTF has no byteStride on index views, whose
        // elements are tightly packed.
        view.erase("byteStride");
        if (ext.value("mode", std::string("ATTRIBUTES")) == "ATTRIBUTES") view["byteStride"] = ext["byteStride"];
        view["extensions"].erase("EXT_meshopt_compression");
        decoded->insert(decoded->end(), out.begin(), out.end());
    }
}
#endif

#ifdef TALVO_DRACO
// One attribute's values for every point, as its accessor's components.
static std::vector<uint8_t> draco_values(const draco::PointAttribute *att, uint32_t points,
                                         const nlohmann::json &accessor, const char *name, size_t prim)
{
    std::string kind = accessor.is_object() ? accessor.value("type", std::string("")) : "";
    int components = kind == "SCALAR" ? 1 : kind == "VEC2" ? 2 : kind == "VEC3" ? 3 : kind == "VEC4" ? 4 : 0;
    int type = accessor.is_object() ? accessor.value("componentType", 0) : 0;
    if (components == 0)
        import_fail("a Draco mesh of primitive %zu: %s has an accessor type it cannot hold", prim, name);
    std::vector<uint8_t> out;
    for (uint32_t p = 0; p < points; p++) {
        // Draco can store a value once for many points, so each point is mapped to its value's
        // index first. The output has one entry for every point, in point order, which is what the
        // decoded indices refer to.
        draco::AttributeValueIndex at = att->mapped_index(draco::PointIndex(p));
        // This stays false for a component type with no branch below, such as signed bytes, so
        // that case ends like a failed conversion.
        bool ok = false;
        if (type == TINYGLTF_COMPONENT_TYPE_FLOAT) {
            float v[4] = {0, 0, 0, 0};
            ok = att->ConvertValue<float>(at, (int8_t)components, v);
            out.insert(out.end(), (uint8_t *)v, (uint8_t *)v + 4 * components);
        } else if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
            uint16_t v[4] = {0, 0, 0, 0};
            ok = att->ConvertValue<uint16_t>(at, (int8_t)components, v);
            out.insert(out.end(), (uint8_t *)v, (uint8_t *)v + 2 * components);
        } else if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
            uint8_t v[4] = {0, 0, 0, 0};
            ok = att->ConvertValue<uint8_t>(at, (int8_t)components, v);
            out.insert(out.end(), v, v + components);
        }
        if (!ok) import_fail("a Draco mesh of primitive %zu: %s cannot be read as its accessor says", prim, name);
        while (out.size() % 4) out.push_back(0); // vertex attributes' elements start 4-byte aligned
    }
    return out;
}

// A Draco-compressed primitive: its mesh decoded, its indices and attributes
// made accessors of the decoded data.
static void draco_primitive(nlohmann::json *doc, nlohmann::json &prim, size_t index,
                            const std::vector<std::vector<uint8_t>> &buffers, std::vector<uint8_t> *decoded)
{
    const nlohmann::json ext = prim["extensions"]["KHR_draco_mesh_compression"];
    if (!ext.is_object() || !ext.contains("bufferView") || !ext["bufferView"].is_number_unsigned() ||
        !ext.contains("attributes") || !ext["attributes"].is_object())
        import_fail("primitive %zu: its Draco mesh is not described", index);
    size_t v = ext["bufferView"].get<size_t>();
    nlohmann::json &views = (*doc)["bufferViews"];
    if (v >= views.size() || !views[v].is_object())
        import_fail("primitive %zu: its Draco mesh names no buffer view", index);
    size_t b = views[v].value("buffer", (size_t)-1), offset = views[v].value("byteOffset", (size_t)0);
    size_t length = views[v].value("byteLength", (size_t)0);
    if (b >= buffers.size() || offset > buffers[b].size() || length > buffers[b].size() - offset)
        import_fail("primitive %zu: its Draco mesh reaches past the end of its buffer", index);
    draco::DecoderBuffer in;
    in.Init((const char *)buffers[b].data() + offset, length);
    draco::Decoder decoder;
    auto decoded_mesh = decoder.DecodeMeshFromBuffer(&in);
    if (!decoded_mesh.ok()) import_fail("primitive %zu: its Draco mesh cannot be decoded", index);
    std::unique_ptr<draco::Mesh> mesh = std::move(decoded_mesh).value();
    // No accessor is added here, so references into this array hold while view_append grows
    // bufferViews.
    nlohmann::json &accessors = (*doc)["accessors"];
    // Bounded as an index buffer of 32-bit indices would be.
    if ((size_t)mesh->num_faces() * 12 + (size_t)mesh->num_points() * 64 > (size_t)1 << 30)
        import_fail("primitive %zu: its Draco mesh holds more than a model of 1 GiB", index);
    // The bound above has counted 12 bytes a face for this list and 64 a point for the attributes,
    // so more than 16,777,216 points are refused even without faces.
    std::vector<uint8_t> indices;
    for (uint32_t f = 0; f < mesh->num_faces(); f++)
        for (int k = 0; k < 3; k++) {
            uint32_t i = mesh->face(draco::FaceIndex(f))[k].value();
            indices.insert(indices.end(), (uint8_t *)&i, (uint8_t *)&i + 4);
        }
    size_t buffer = buffers.size();
    if (!prim.contains("indices") || !prim["indices"].is_number_unsigned() ||
        prim["indices"].get<size_t>() >= accessors.size())
        import_fail("primitive %zu: its Draco mesh has no indices accessor", index);
    // The accessor is replaced whole, so an old byteOffset, sparse part or bounds cannot outlive
    // the data they described.
    nlohmann::json &ia = accessors[prim["indices"].get<size_t>()];
    ia = {{"bufferView", view_append(doc, decoded, buffer, indices)},
          {"componentType", TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
          {"count", indices.size() / 4},
          {"type", "SCALAR"}};
    // The extension maps an attribute's name to its unique id in the Draco mesh, while the
    // primitive maps the same name to the accessor to fill. An attribute that the extension does
    // not name is passed over.
    for (auto it = ext["attributes"].begin(); it != ext["attributes"].end(); ++it) {
        const char *name = it.key().c_str();
        if (!it.value().is_number_unsigned() || !prim["attributes"].contains(it.key()) ||
            !prim["attributes"][it.key()].is_number_unsigned() ||
            prim["attributes"][it.key()].get<size_t>() >= accessors.size())
            import_fail("primitive %zu: the Draco attribute %s names no accessor", index, name);
        const draco::PointAttribute *att = mesh->GetAttributeByUniqueId(it.value().get<uint32_t>());
        if (!att) import_fail("primitive %zu: the Draco mesh has no attribute %s", index, name);
        nlohmann::json &acc = accessors[prim["attributes"][it.key()].get<size_t>()];
        std::vector<uint8_t> values = draco_values(att, mesh->num_points(), acc, name, index);
        int view = view_append(doc, decoded, buffer, values);
        // The padding in draco_values is part of the stride: 10 points of three unsigned bytes
        // make 40 bytes and a stride of 4. The view is looked up by number since view_append may
        // have moved the elements, and the test keeps a mesh of no points from dividing by zero.
        if (mesh->num_points() > 0) (*doc)["bufferViews"][view]["byteStride"] = values.size() / mesh->num_points();
        acc["bufferView"] = view;
        acc["byteOffset"] = 0;
        acc["count"] = mesh->num_points();
        // Sparse values left here would be laid over the decoded ones.
        acc.erase("sparse");
    }
    prim["extensions"].erase("KHR_draco_mesh_compression");
}

static void draco_meshes(nlohmann::json *doc, const std::vector<std::vector<uint8_t>> &buffers,
                         std::vector<uint8_t> *decoded)
{
    // Counts primitives through all meshes, compressed or not, for the messages: after a first
    // mesh of two, the next mesh's first is 2.
    size_t index = 0;
    for (nlohmann::json &mesh : (*doc)["meshes"])
        if (mesh.is_object() && mesh.contains("primitives") && mesh["primitives"].is_array())
            for (nlohmann::json &prim : mesh["primitives"]) {
                if (has_extension(prim, "KHR_draco_mesh_compression"))
                    draco_primitive(doc, prim, index, buffers, decoded);
                index++;
            }
}
#endif

// Whether the model uses what this build decodes.
static bool compressed_used(const nlohmann::json &doc)
{
    // This stays false in a build with neither decoder, so compressed_unpack then leaves every
    // model alone.
    bool used = false;
#ifdef TALVO_MESHOPT
    if (doc.contains("bufferViews") && doc["bufferViews"].is_array())
        for (const nlohmann::json &view : doc["bufferViews"])
            used = used || has_extension(view, "EXT_meshopt_compression");
#endif
#ifdef TALVO_DRACO
    if (doc.contains("meshes") && doc["meshes"].is_array())
        for (const nlohmann::json &mesh : doc["meshes"])
            if (mesh.is_object() && mesh.contains("primitives") && mesh["primitives"].is_array())
                for (const nlohmann::json &prim : mesh["primitives"])
                    used = used || has_extension(prim, "KHR_draco_mesh_compression");
#endif
    (void)doc;
    return used;
}

// The names of extensions without the ones decoded here.
static void extensions_drop(nlohmann::json *doc, const char *list)
{
    if (!doc->contains(list) || !(*doc)[list].is_array()) return;
    nlohmann::json kept = nlohmann::json::array();
    for (const nlohmann::json &e : (*doc)[list])
        if (e != "EXT_meshopt_compression" && e != "KHR_draco_mesh_compression") kept.push_back(e);
    (*doc)[list] = kept;
}

// Returns false, leaving text untouched, when there is nothing to decode. Otherwise the order
// counts: the buffers are read first, since their number is the index the decoded buffer gets;
// then both decoders append to decoded; last, all the buffers are written into the document.
bool compressed_unpack(const char *json, size_t json_size, const std::vector<uint8_t> &bin, const std::string &base_dir,
                       bool allow_files, std::string *text)
{
    // With exceptions off, a text that does not parse gives a discarded value, which is no object
    // and so returns false as well.
    nlohmann::json doc = nlohmann::json::parse(json, json + json_size, nullptr, false);
    if (!doc.is_object() || !compressed_used(doc)) return false;
    // The decoders index and append to these two, so both have to be arrays.
    if (!doc.contains("bufferViews") || !doc["bufferViews"].is_array()) doc["bufferViews"] = nlohmann::json::array();
    if (!doc.contains("accessors") || !doc["accessors"].is_array()) doc["accessors"] = nlohmann::json::array();
    std::vector<std::vector<uint8_t>> buffers = buffers_read(doc, bin, base_dir, allow_files);
    std::vector<uint8_t> decoded;
#ifdef TALVO_MESHOPT
    meshopt_views(&doc, buffers, &decoded);
#endif
#ifdef TALVO_DRACO
    draco_meshes(&doc, buffers, &decoded);
#endif
    // Every buffer inside the text; a fallback buffer, now named by no view,
    // as one byte.
    for (size_t b = 0; b < buffers.size(); b++) {
        std::vector<uint8_t> bytes = buffers[b].empty() ? std::vector<uint8_t>(1, 0) : buffers[b];
        // The entry is rewritten whole: byteLength becomes the size really held, whatever the
        // model declared, and a uri naming a file turns into data.
        doc["buffers"][b] = {{"byteLength", bytes.size()},
                             {"uri", "data:application/octet-stream;base64," + base64_encode(bytes)}};
    }
    // Views of zero elements can leave nothing decoded while still naming this buffer, so it is
    // given one byte.
    if (decoded.empty()) decoded.push_back(0);
    // The new entry gets index buffers.size() only because the document's array still has the
    // length it had when read.
    doc["buffers"].push_back(
        {{"byteLength", decoded.size()}, {"uri", "data:application/octet-stream;base64," + base64_encode(decoded)}});
    extensions_drop(&doc, "extensionsUsed");
    extensions_drop(&doc, "extensionsRequired");
    *text = doc.dump();
    return true;
}

// Compressed geometry: buffer views compressed with meshoptimizer's codecs
// (EXT_meshopt_compression) and meshes compressed with Draco
// (KHR_draco_mesh_compression), decoded into the model the glTF library
// read: the decoded bytes go into a buffer of their own, the compressed
// views and the Draco primitives' accessors are made to name them, and the
// extensions are taken off, so that the stages after read the model as if it
// had been stored plain.
#include <string.h>

#include <nlohmann/json.hpp>

#include "tools/gltf/base64.h"
#include "tools/import/import_stages.h"

#ifdef TALVO_MESHOPT
#include <meshoptimizer.h>
#endif
#ifdef TALVO_DRACO
#include <draco/compression/decode.h>
#endif

// Works on either side of the glTF library's reading of the file. compressed_stand_ins_fill first
// patches the JSON document where the library would refuse it; compressed_decode later walks the
// model and replaces what is compressed. Both decoders append to one shared buffer, whose index
// travels through the calls as decoded and is -1 until the first bytes arrive. TALVO_MESHOPT and
// TALVO_DRACO choose what is built in; with neither, both entry points leave their argument as it
// is. Bad data ends in import_fail, and the code after each such check counts on it not returning.
static const char MESHOPT[] = "EXT_meshopt_compression";
static const char DRACO[] = "KHR_draco_mesh_compression";

#ifdef TALVO_MESHOPT
// A fallback buffer holds nothing: one byte in its place, named by no view
// once the compressed views are decoded.
static bool fallbacks_fill(nlohmann::json *doc, bool binary)
{
    bool filled = false;
    // Keys are looked for with contains before operator[], which would add a missing key to a
    // document that is not const.
    if (!doc->contains("buffers") || !(*doc)["buffers"].is_array()) return false;
    nlohmann::json &buffers = (*doc)["buffers"];
    for (size_t b = 0; b < buffers.size(); b++) {
        nlohmann::json &buffer = buffers[b];
        if (!buffer.is_object() || buffer.contains("uri") || (binary && b == 0)) continue;
        if (!buffer.contains("extensions") || !buffer["extensions"].is_object() ||
            !buffer["extensions"].contains(MESHOPT))
            continue;
        const uint8_t zero = 0;
        // The length and the uri change together, as the length has to agree with the one byte
        // that the uri holds.
        buffer["byteLength"] = 1;
        buffer["uri"] = data_uri("application/octet-stream", &zero, 1);
        filled = true;
    }
    return filled;
}
#endif

#ifdef TALVO_DRACO
// A Draco primitive's indices accessor has no view of its own, which the
// library refuses for indices: it is given the compressed view, until the
// decoded indices replace the whole accessor.
static bool draco_indices_fill(nlohmann::json *doc)
{
    bool filled = false;
    if (!doc->contains("meshes") || !(*doc)["meshes"].is_array() || !doc->contains("accessors") ||
        !(*doc)["accessors"].is_array())
        return false;
    nlohmann::json &accessors = (*doc)["accessors"];
    for (nlohmann::json &mesh : (*doc)["meshes"]) {
        if (!mesh.is_object() || !mesh.contains("primitives") || !mesh["primitives"].is_array()) continue;
        for (nlohmann::json &prim : mesh["primitives"]) {
            if (!prim.is_object() || !prim.contains("extensions") || !prim["extensions"].is_object() ||
                !prim["extensions"].contains(DRACO) || !prim.contains("indices") ||
                !prim["indices"].is_number_unsigned())
                continue;
            const nlohmann::json &ext = prim["extensions"][DRACO];
            // The test for an unsigned number above keeps negative and fractional indices out of
            // this conversion.
            size_t a = prim["indices"].get<size_t>();
            if (!ext.is_object() || !ext.contains("bufferView") || !ext["bufferView"].is_number_unsigned() ||
                a >= accessors.size() || !accessors[a].is_object() || accessors[a].contains("bufferView"))
                continue;
            // The view still holds compressed bytes, so nothing may read indices through this
            // accessor before draco_primitive has replaced it. Two primitives sharing one accessor
            // fill it once: the second finds a bufferView there and passes on.
            accessors[a]["bufferView"] = ext["bufferView"];
            filled = true;
        }
    }
    return filled;
}
#endif

// True when the document was changed in place.
bool compressed_stand_ins_fill(nlohmann::json *doc, bool binary)
{
    bool filled = false;
#ifdef TALVO_MESHOPT
    filled = fallbacks_fill(doc, binary) || filled;
#endif
#ifdef TALVO_DRACO
    // The call stands to the left of ||, so that it runs even when a fallback buffer has already
    // set filled.
    filled = draco_indices_fill(doc) || filled;
#endif
    (void)doc, (void)binary;
    return filled;
}

// The decoded data, appended 4-byte aligned to the buffer of decoded bytes
// (made on first use, after the model's own).
static size_t decoded_append(tinygltf::Model *g, int *decoded, const std::vector<uint8_t> &bytes)
{
    // Adding a buffer may move the others, so a reference into g->buffers taken before this call
    // must not be used after it.
    if (*decoded < 0) {
        g->buffers.emplace_back();
        *decoded = (int)g->buffers.size() - 1;
    }
    std::vector<unsigned char> &data = g->buffers[*decoded].data;
    while (data.size() % 4) data.push_back(0);
    // With 6 bytes there already, two zeros are added and the new data starts at 8.
    size_t offset = data.size();
    data.insert(data.end(), bytes.begin(), bytes.end());
    return offset;
}

#ifdef TALVO_MESHOPT
// Only a missing key gives the fallback; one that is present but negative or not an integer fails
// the import.
static size_t value_count(const tinygltf::Value &o, const char *key, size_t fallback)
{
    if (!o.Has(key)) return fallback;
    const tinygltf::Value &v = o.Get(key);
    if (!v.IsInt() || v.Get<int>() < 0) import_fail("a meshopt buffer view's %s is not a count", key);
    return (size_t)v.Get<int>();
}

// A key whose value is not a string does not get the fallback: the name returned fits no mode and
// no filter, so view_decode refuses the view.
static std::string value_name(const tinygltf::Value &o, const char *key, const char *fallback)
{
    if (!o.Has(key)) return fallback;
    const tinygltf::Value &v = o.Get(key);
    return v.IsString() ? v.Get<std::string>() : std::string();
}

// One compressed view decoded; its bytes are count x byteStride.
static std::vector<uint8_t> view_decode(const tinygltf::Value &ext, const tinygltf::Model &g, size_t v)
{
    // A missing buffer becomes the largest size_t, which the test against the number of buffers
    // refuses. A missing stride becomes 0 and is refused further down.
    size_t buffer = value_count(ext, "buffer", (size_t)-1), offset = value_count(ext, "byteOffset", 0);
    size_t length = value_count(ext, "byteLength", 0), stride = value_count(ext, "byteStride", 0);
    size_t count = value_count(ext, "count", 0);
    if (buffer >= g.buffers.size()) import_fail("buffer view %zu: its meshopt data names no buffer", v);
    const std::vector<unsigned char> &src = g.buffers[buffer].data;
    // Written as a subtraction after the first test, since offset + length could wrap.
    if (offset > src.size() || length > src.size() - offset)
        import_fail("buffer view %zu: its meshopt data reaches past the end of buffer %zu", v, buffer);
    // The codecs shrink data at most some 32 times: more is a broken count.
    if (stride == 0 || stride > 256 || count > ((size_t)64 * length + 4096) / stride)
        import_fail("buffer view %zu: %zu elements of %zu bytes from %zu bytes of meshopt data", v, count, stride,
                    length);
    // The test above bounds this allocation by the compressed length: 100 bytes at a stride of 16
    // allow (6400 + 4096) / 16 = 656 elements.
    std::vector<uint8_t> out(count * stride);
    std::string mode = value_name(ext, "mode", "ATTRIBUTES"), filter = value_name(ext, "filter", "NONE");
    // The filters rewrite decoded elements in place and are made for these strides alone, so the
    // match is settled before anything is decoded.
    bool fits = filter == "NONE" || (filter == "OCTAHEDRAL" && (stride == 4 || stride == 8)) ||
                (filter == "QUATERNION" && stride == 8) || (filter == "EXPONENTIAL" && stride % 4 == 0);
    if (!fits || (filter != "NONE" && mode != "ATTRIBUTES"))
        import_fail("buffer view %zu: the meshopt filter %s does not fit its data", v, filter.c_str());
    const uint8_t *in = src.data() + offset;
    // Stays -1 when no branch below takes the mode with its stride and count, so an unknown mode
    // fails just as broken data does. The conditions are the decoders' own preconditions, which
    // they assert and do not report.
    int rc = -1;
    if (mode == "ATTRIBUTES" && stride % 4 == 0)
        rc = meshopt_decodeVertexBuffer(out.data(), count, stride, in, length);
    else if (mode == "TRIANGLES" && (stride == 2 || stride == 4) && count % 3 == 0)
        rc = meshopt_decodeIndexBuffer(out.data(), count, stride, in, length);
    else if (mode == "INDICES" && (stride == 2 || stride == 4))
        rc = meshopt_decodeIndexSequence(out.data(), count, stride, in, length);
    if (rc != 0) import_fail("buffer view %zu: its meshopt data (%s) cannot be decoded", v, mode.c_str());
    if (filter == "OCTAHEDRAL")
        meshopt_decodeFilterOct(out.data(), count, stride);
    else if (filter == "QUATERNION")
        meshopt_decodeFilterQuat(out.data(), count, stride);
    else if (filter == "EXPONENTIAL")
        meshopt_decodeFilterExp(out.data(), count, stride);
    return out;
}

// Every compressed view made to name its decoded bytes.
static void meshopt_views(tinygltf::Model *g, int *decoded)
{
    for (size_t v = 0; v < g->bufferViews.size(); v++) {
        auto found = g->bufferViews[v].extensions.find(MESHOPT);
        if (found == g->bufferViews[v].extensions.end()) continue;
        // A copy, so that it does not hang on the map entry erased at the end of this step.
        const tinygltf::Value ext = found->second;
        if (!ext.IsObject()) import_fail("buffer view %zu: its meshopt data is not described", v);
        // Decoded into a vector of its own before the append, which may move the very buffer that
        // the compressed bytes are read from.
        std::vector<uint8_t> out = view_decode(ext, *g, v);
        size_t offset = decoded_append(g, decoded, out);
        tinygltf::BufferView &view = g->bufferViews[v];
        view.buffer = *decoded;
        view.byteOffset = offset;
        view.byteLength = out.size();
        // Only vertex attributes may have a stride in glTF. Index data gets 0, which the library
        // takes as tightly packed.
        view.byteStride = value_name(ext, "mode", "ATTRIBUTES") == "ATTRIBUTES" ? value_count(ext, "byteStride", 0) : 0;
        view.extensions.erase(MESHOPT);
    }
}
#endif

#ifdef TALVO_DRACO
// The decoded data as a new buffer view; its index.
static int view_append(tinygltf::Model *g, int *decoded, const std::vector<uint8_t> &bytes)
{
    // The view's stride is left at 0, tightly packed, which suits indices; for attributes the
    // caller sets it afterwards. The push_back below may move the views, so no reference into
    // g->bufferViews outlives this call.
    size_t offset = decoded_append(g, decoded, bytes);
    tinygltf::BufferView view;
    view.buffer = *decoded;
    view.byteOffset = offset;
    view.byteLength = bytes.size();
    g->bufferViews.push_back(view);
    return (int)g->bufferViews.size() - 1;
}

// One attribute's values for every point, as its accessor's components.
static std::vector<uint8_t> draco_values(const draco::PointAttribute *att, uint32_t points,
                                         const tinygltf::Accessor &accessor, const char *name, size_t prim)
{
    int kind = accessor.type;
    int components = kind == TINYGLTF_TYPE_SCALAR ? 1
                     : kind == TINYGLTF_TYPE_VEC2 ? 2
                     : kind == TINYGLTF_TYPE_VEC3 ? 3
                     : kind == TINYGLTF_TYPE_VEC4 ? 4
                                                  : 0;
    int type = accessor.componentType;
    if (components == 0)
        import_fail("a Draco mesh of primitive %zu: %s has an accessor type it cannot hold", prim, name);
    std::vector<uint8_t> out;
    for (uint32_t p = 0; p < points; p++) {
        // Several points may share one stored value in Draco. Following the map for each point
        // writes such a value out again, so that all attributes end up with one element per point,
        // in the order the indices use.
        draco::AttributeValueIndex at = att->mapped_index(draco::PointIndex(p));
        bool ok = false;
        // A component type outside these three leaves ok false and fails at the first point.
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
    // Each point has taken the same number of bytes, padding included, so the caller can divide to
    // get the stride: three unsigned shorts take 6 + 2 = 8.
    return out;
}

// Unlike value_count it reports a bad value to the caller, whose message can then name the
// primitive.
static bool value_index(const tinygltf::Value &v, size_t *out)
{
    if (!v.IsInt() || v.Get<int>() < 0) return false;
    *out = (size_t)v.Get<int>();
    return true;
}

// A Draco-compressed primitive: its mesh decoded, its indices and attributes
// made accessors of the decoded data.
static void draco_primitive(tinygltf::Model *g, tinygltf::Primitive *prim, size_t index, int *decoded)
{
    // A copy, as the entry is erased at the end. The caller has checked that it exists, so
    // operator[] adds nothing here.
    const tinygltf::Value ext = prim->extensions[DRACO];
    size_t v = 0;
    if (!ext.IsObject() || !ext.Has("bufferView") || !value_index(ext.Get("bufferView"), &v) ||
        !ext.Has("attributes") || !ext.Get("attributes").IsObject())
        import_fail("primitive %zu: its Draco mesh is not described", index);
    if (v >= g->bufferViews.size()) import_fail("primitive %zu: its Draco mesh names no buffer view", index);
    const tinygltf::BufferView &view = g->bufferViews[v];
    // The view's fields are copied now, because view_append below may move the views and leave the
    // reference dangling. A negative buffer index becomes the largest size_t and is refused by the
    // next test.
    size_t b = view.buffer >= 0 ? (size_t)view.buffer : (size_t)-1, offset = view.byteOffset;
    size_t length = view.byteLength;
    if (b >= g->buffers.size() || offset > g->buffers[b].data.size() || length > g->buffers[b].data.size() - offset)
        import_fail("primitive %zu: its Draco mesh reaches past the end of its buffer", index);
    draco::DecoderBuffer in;
    // The decoder reads straight from the model's buffer, so the mesh must be decoded before
    // anything is appended to g->buffers.
    in.Init((const char *)g->buffers[b].data.data() + offset, length);
    draco::Decoder decoder;
    auto decoded_mesh = decoder.DecodeMeshFromBuffer(&in);
    if (!decoded_mesh.ok()) import_fail("primitive %zu: its Draco mesh cannot be decoded", index);
    std::unique_ptr<draco::Mesh> mesh = std::move(decoded_mesh).value();
    // Bounded as an index buffer of 32-bit indices would be.
    if ((size_t)mesh->num_faces() * 12 + (size_t)mesh->num_points() * 64 > (size_t)1 << 30)
        import_fail("primitive %zu: its Draco mesh holds more than a model of 1 GiB", index);
    // Three 32-bit indices a face, the 12 bytes that the limit above counts for it.
    std::vector<uint8_t> indices;
    for (uint32_t f = 0; f < mesh->num_faces(); f++)
        for (int k = 0; k < 3; k++) {
            uint32_t i = mesh->face(draco::FaceIndex(f))[k].value();
            indices.insert(indices.end(), (uint8_t *)&i, (uint8_t *)&i + 4);
        }
    if (prim->indices < 0 || (size_t)prim->indices >= g->accessors.size())
        import_fail("primitive %zu: its Draco mesh has no indices accessor", index);
    tinygltf::Accessor plain;
    plain.bufferView = view_append(g, decoded, indices);
    plain.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    plain.count = indices.size() / 4;
    plain.type = TINYGLTF_TYPE_SCALAR;
    g->accessors[prim->indices] = plain;
    const tinygltf::Value &attributes = ext.Get("attributes");
    // Only attributes that the extension lists are replaced; the primitive's others keep the
    // accessors they have.
    for (const std::string &key : attributes.Keys()) {
        const char *name = key.c_str();
        size_t id = 0;
        auto named = prim->attributes.find(key);
        if (!value_index(attributes.Get(key), &id) || named == prim->attributes.end() || named->second < 0 ||
            (size_t)named->second >= g->accessors.size())
            import_fail("primitive %zu: the Draco attribute %s names no accessor", index, name);
        const draco::PointAttribute *att = mesh->GetAttributeByUniqueId((uint32_t)id);
        if (!att) import_fail("primitive %zu: the Draco mesh has no attribute %s", index, name);
        std::vector<uint8_t> values = draco_values(att, mesh->num_points(), g->accessors[named->second], name, index);
        int values_view = view_append(g, decoded, values);
        // Elements may carry padding, so the stride has to be stated. A mesh without points is
        // left out, as the division would be by zero.
        if (mesh->num_points() > 0) g->bufferViews[values_view].byteStride = values.size() / mesh->num_points();
        // The accessor's type and component type stay, since draco_values wrote the values in just
        // that form; only their place and their count change.
        tinygltf::Accessor &acc = g->accessors[named->second];
        acc.bufferView = values_view;
        acc.byteOffset = 0;
        acc.count = mesh->num_points();
        // Sparse entries left in place would be laid over the decoded values.
        acc.sparse = decltype(acc.sparse)();
    }
    prim->extensions.erase(DRACO);
}

static void draco_meshes(tinygltf::Model *g, int *decoded)
{
    // Counts primitives through all meshes, compressed or not, so the number in a message is a
    // position in the whole model and not within one mesh.
    size_t index = 0;
    for (size_t m = 0; m < g->meshes.size(); m++)
        for (size_t p = 0; p < g->meshes[m].primitives.size(); p++) {
            // This reference stays valid during the call, which grows the model's buffers and
            // views but not its meshes or primitives.
            tinygltf::Primitive &prim = g->meshes[m].primitives[p];
            if (prim.extensions.count(DRACO)) draco_primitive(g, &prim, index, decoded);
            index++;
        }
}
#endif

void compressed_decode(tinygltf::Model *g)
{
    int decoded = -1; // the buffer of decoded bytes, once there is one
#ifdef TALVO_MESHOPT
    // Runs before the Draco step, which looks its views up afresh and so reads decoded bytes if a
    // Draco mesh lies in a view that was itself compressed with meshopt.
    meshopt_views(g, &decoded);
#endif
#ifdef TALVO_DRACO
    // Given the same index, so it goes on filling the buffer the step above began, or makes one if
    // there is none yet.
    draco_meshes(g, &decoded);
#endif
    (void)g, (void)decoded, (void)decoded_append;
}

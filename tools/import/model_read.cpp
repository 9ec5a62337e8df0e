// Reading the model: the JSON and binary forms, the files beside it, the
// accessors, and the node tree with its transforms.
#include <math.h>
#include <string.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "tools/gltf/glb.h"
#include "tools/import/import_stages.h"

// Deeply nested JSON is refused before the parser and the library's walks
// over it, which recurse.
// Extensions a model may require: quantised attributes are read as any
// accessor (normalised integers as their fractions), unlit materials keep
// their base colour, texture transforms are applied to the coordinates.
static const char *const readable_extensions[] = {
    "KHR_mesh_quantization",      "KHR_materials_unlit", "KHR_texture_transform",
#ifdef TALVO_MESHOPT
    "EXT_meshopt_compression",
#endif
#ifdef TALVO_DRACO
    "KHR_draco_mesh_compression",
#endif
};

// A required extension this importer cannot read is named before the glTF
// library's own load, whose complaint about the data it cannot make sense of
// would hide the cause.
static void required_extensions_check(const nlohmann::json &doc)
{
    if (!doc.contains("extensionsRequired") || !doc["extensionsRequired"].is_array()) return;
    for (const nlohmann::json &ext : doc["extensionsRequired"]) {
        if (!ext.is_string()) continue;
        std::string name = ext.get<std::string>();
        bool readable = false;
        for (const char *known : readable_extensions) readable = readable || name == known;
        if (!readable) import_fail("the model requires %s which this importer cannot read", name.c_str());
    }
}

static size_t json_count(const nlohmann::json &o, const char *key)
{
    return o.contains(key) && o[key].is_number_unsigned() ? o[key].get<size_t>() : 0;
}

// An image in a buffer view is decoded during the glTF library's load, from
// the view's bytes as the view gives them: a view reaching past its buffer
// would be read past the end of the buffer's bytes.
static void image_views_check(const nlohmann::json &doc)
{
    if (!doc.contains("images") || !doc["images"].is_array()) return;
    const nlohmann::json &views = doc.contains("bufferViews") ? doc["bufferViews"] : nlohmann::json::array();
    const nlohmann::json &buffers = doc.contains("buffers") ? doc["buffers"] : nlohmann::json::array();
    for (size_t i = 0; i < doc["images"].size(); i++) {
        const nlohmann::json &image = doc["images"][i];
        if (!image.is_object() || !image.contains("bufferView")) continue;
        size_t v = json_count(image, "bufferView");
        if (!views.is_array() || v >= views.size() || !views[v].is_object())
            import_fail("image %zu names no buffer view it can be read from", i);
        size_t b = json_count(views[v], "buffer"), offset = json_count(views[v], "byteOffset");
        size_t length = json_count(views[v], "byteLength");
        if (!buffers.is_array() || b >= buffers.size() || !buffers[b].is_object())
            import_fail("image %zu: its buffer view %zu names no buffer", i, v);
        size_t room = json_count(buffers[b], "byteLength");
        if (offset > room || length > room - offset)
            import_fail("image %zu: its buffer view %zu reaches past the end of buffer %zu (%zu bytes)", i, v, b, room);
    }
}

std::string uri_path(const std::string &base_dir, const std::string &uri)
{
    std::string name;
    for (size_t i = 0; i < uri.size(); i++) {
        int code = 0;
        if (uri[i] == '%' && i + 2 < uri.size() && sscanf(uri.substr(i + 1, 2).c_str(), "%2x", &code) == 1 &&
            isxdigit((unsigned char)uri[i + 1]) && isxdigit((unsigned char)uri[i + 2])) {
            name += (char)code;
            i += 2;
        } else {
            name += uri[i];
        }
    }
    if (base_dir.empty() || name[0] == '/') return name;
    return base_dir.back() == '/' ? base_dir + name : base_dir + "/" + name;
}

// Every buffer the model keeps in a file beside it is there: else the
// refusal names the file by its path.
static void buffer_files_check(const nlohmann::json &doc, const std::string &base_dir, const ImportOptions &options)
{
    const nlohmann::json &buffers = doc.contains("buffers") ? doc["buffers"] : nlohmann::json();
    if (!options.allow_files || !buffers.is_array()) return;
    for (size_t i = 0; i < buffers.size(); i++) {
        if (!buffers[i].is_object() || !buffers[i].contains("uri") || !buffers[i]["uri"].is_string()) continue;
        std::string uri = buffers[i]["uri"];
        if (uri.rfind("data:", 0) == 0) continue;
        std::string path = uri_path(base_dir, uri);
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            import_fail("the model cannot be read: buffer %zu's file %s is missing (%s)", i, path.c_str(), strerror(errno));
    }
}

// What is checked in the JSON before the glTF library's load, and the
// stand-ins of compressed data filled in it: true when the document changed, in
// *doc. JSON that does not parse is left to that load.
static bool json_precheck(const char *text, size_t size, bool binary, const std::string &base_dir,
                          const ImportOptions &options, nlohmann::json *doc)
{
    *doc = nlohmann::json::parse(text, text + size, nullptr, false);
    if (doc->is_discarded()) {
        // Text that is JSON until its end is a model cut short; anything
        // else is some other kind of file.
        if (size > 0 && (text[0] == '{' || (size >= 3 && memcmp(text, "\xef\xbb\xbf{", 4) == 0)))
            import_fail("the model cannot be read: its JSON is malformed or cut short");
        import_fail("not a glTF file: it is neither a .glb nor a glTF's JSON text");
    }
    if (!doc->is_object() || !(*doc).contains("asset") || !(*doc)["asset"].is_object())
        import_fail("not a glTF file: its JSON has no \"asset\" object");
    buffer_files_check(*doc, base_dir, options);
    required_extensions_check(*doc);
    image_views_check(*doc);
    return compressed_stand_ins_fill(doc, binary);
}

static void json_depth_check(const char *text, size_t size)
{
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < size; i++) {
        char ch = text[i];
        if (in_string) {
            if (ch == '\\')
                i++;
            else if (ch == '"')
                in_string = false;
        } else if (ch == '"') {
            in_string = true;
        } else if (ch == '[' || ch == '{') {
            if (++depth > 64) import_fail("the JSON nests more than 64 levels deep");
        } else if (ch == ']' || ch == '}') {
            depth--;
        }
    }
}

struct FsContext {
    bool allow_files;
};

static bool fs_exists(const std::string &path, void *user)
{
    // Any file that is there: one that is not a regular file is refused by
    // its read, by name.
    struct stat st;
    return ((FsContext *)user)->allow_files && stat(path.c_str(), &st) == 0;
}
static std::string fs_expand(const std::string &path, void *)
{
    return path;
}
// Only regular files, and none larger than the format could use: a name such
// as /dev/zero must not be read forever, nor a FIFO's open wait for ever.
static bool fs_read(std::vector<unsigned char> *out, std::string *err, const std::string &path, void *user)
{
    if (!((FsContext *)user)->allow_files) {
        *err = "files beside the model are not read here: " + path;
        return false;
    }
    std::string why;
    if (file_read_regular(path, out, &why)) return true;
    *err = path + " " + why;
    return false;
}
static bool fs_write(std::string *err, const std::string &, const std::vector<unsigned char> &, void *)
{
    *err = "not written";
    return false;
}

// The node tree: one parent each, no cycles.
static void node_tree_check(Model *model)
{
    const tinygltf::Model &g = model->g;
    int n = (int)g.nodes.size();
    model->parent.assign(n, -1);
    for (int i = 0; i < n; i++)
        for (int child : g.nodes[i].children) {
            if (child < 0 || child >= n) import_fail("node %d names the child %d, which does not exist", i, child);
            if (model->parent[child] >= 0 || child == i)
                import_fail("node %d is a child of more than one node (or of itself)", child);
            model->parent[child] = i;
        }
    for (int i = 0; i < n; i++) {
        int steps = 0;
        for (int p = model->parent[i]; p >= 0; p = model->parent[p])
            if (++steps > n) import_fail("the node hierarchy is cyclic (node %d is its own ancestor)", i);
    }
}

void model_load(const uint8_t *data, size_t size, const std::string &base_dir, const ImportOptions &options,
                Model *model)
{
    if (size > 0xffffffffu) import_fail("the model is larger than 4 GiB");
    bool binary = glb_magic(data, size);
    GlbChunks chunks = {(const char *)data, size, nullptr, 0};
    std::string why;
    if (binary && !glb_split(data, size, &chunks, &why)) import_fail("%s", why.c_str());
    json_depth_check(chunks.json, chunks.json_size);
    nlohmann::json doc;
    std::string text;
    std::vector<uint8_t> glb;
    if (json_precheck(chunks.json, chunks.json_size, binary, base_dir, options, &doc)) {
        // The document as changed, with the .glb's binary chunk as it was.
        text = doc.dump();
        if (binary) {
            glb_write(text, std::vector<uint8_t>(chunks.bin, chunks.bin + chunks.bin_size), &glb);
            data = glb.data(), size = glb.size();
        } else {
            data = (const uint8_t *)text.data(), size = text.size();
        }
    }
    tinygltf::TinyGLTF loader;
    FsContext context = {options.allow_files};
    loader.SetFsCallbacks(tinygltf::FsCallbacks{fs_exists, fs_expand, fs_read, fs_write, &context});
    int max_side = options.max_image_side;
    loader.SetImageLoader(image_load, &max_side);
    std::string err, warn;
    bool ok = binary ? loader.LoadBinaryFromMemory(&model->g, &err, &warn, data, (unsigned)size, base_dir)
                     : loader.LoadASCIIFromString(&model->g, &err, &warn, (const char *)data, (unsigned)size, base_dir);
    if (!ok && err.empty()) err = warn;
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    for (char &ch : err)
        if (ch == '\n') ch = ';';
    if (!ok) import_fail("the model cannot be read: %s", err.c_str());

    compressed_decode(&model->g);
    node_tree_check(model);
}

// Where an accessor's elements lie in its buffer view, every byte checked.
struct AccessorBytes {
    const uint8_t *base; // the first element
    size_t stride;
};

static AccessorBytes accessor_bytes(const Model &model, int index, const char *what, int view, size_t offset,
                                    size_t count, size_t element)
{
    const tinygltf::Model &g = model.g;
    if (view < 0 || view >= (int)g.bufferViews.size())
        import_fail("accessor %d (%s) has no buffer view it can be read from", index, what);
    const tinygltf::BufferView &v = g.bufferViews[view];
    if (v.buffer < 0 || v.buffer >= (int)g.buffers.size())
        import_fail("buffer view %d names the buffer %d, which does not exist", view, v.buffer);
    const std::vector<unsigned char> &buffer = g.buffers[v.buffer].data;
    if (v.byteOffset > buffer.size() || v.byteLength > buffer.size() - v.byteOffset)
        import_fail("buffer view %d reaches past the end of buffer %d (%zu bytes)", view, v.buffer, buffer.size());
    size_t stride = v.byteStride ? v.byteStride : element;
    if (stride < element) import_fail("accessor %d (%s): its elements overlap (stride %zu)", index, what, stride);
    if (offset > v.byteLength) import_fail("accessor %d (%s) starts past the end of its buffer view", index, what);
    size_t room = v.byteLength - offset;
    if (count > 0 && (room < element || (count - 1) > (room - element) / stride))
        import_fail("accessor %d (%s): %zu elements reach past the end of buffer view %d", index, what, count, view);
    return AccessorBytes{buffer.data() + v.byteOffset + offset, stride};
}

// One component; normalised integers as their fractions.
static double component_value(const uint8_t *p, int type, bool normalized)
{
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
        return normalized ? std::max(*(const int8_t *)p / 127.0, -1.0) : *(const int8_t *)p;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? *p / 255.0 : *p;
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        int16_t s;
        memcpy(&s, p, 2);
        return normalized ? std::max(s / 32767.0, -1.0) : s;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t s;
        memcpy(&s, p, 2);
        return normalized ? s / 65535.0 : s;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        uint32_t s;
        memcpy(&s, p, 4);
        return s;
    }
    case TINYGLTF_COMPONENT_TYPE_INT: {
        int32_t s;
        memcpy(&s, p, 4);
        return s;
    }
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float f;
        memcpy(&f, p, 4);
        return f;
    }
    default: {
        double d;
        memcpy(&d, p, 8);
        return d;
    }
    }
}

static bool component_type_known(int type)
{
    return type == TINYGLTF_COMPONENT_TYPE_BYTE || type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
           type == TINYGLTF_COMPONENT_TYPE_SHORT || type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
           type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT || type == TINYGLTF_COMPONENT_TYPE_INT ||
           type == TINYGLTF_COMPONENT_TYPE_FLOAT || type == TINYGLTF_COMPONENT_TYPE_DOUBLE;
}

// A sparse accessor's substitutions, written over its elements.
static void sparse_apply(const Model &model, int index, const char *what, int components, std::vector<double> *out)
{
    const tinygltf::Accessor &a = model.g.accessors[index];
    size_t count = a.sparse.count > 0 ? (size_t)a.sparse.count : 0;
    int index_type = a.sparse.indices.componentType;
    if (index_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && index_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        index_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
        import_fail("accessor %d (%s): its sparse indices are not unsigned integers", index, what);
    if (a.sparse.indices.byteOffset < 0 || a.sparse.values.byteOffset < 0)
        import_fail("accessor %d (%s): its sparse data starts before its buffer view", index, what);
    int index_size = tinygltf::GetComponentSizeInBytes(index_type);
    int component_size = tinygltf::GetComponentSizeInBytes(a.componentType);
    size_t element = (size_t)components * component_size;
    AccessorBytes indices = accessor_bytes(model, index, what, a.sparse.indices.bufferView,
                                           (size_t)a.sparse.indices.byteOffset, count, (size_t)index_size);
    AccessorBytes values = accessor_bytes(model, index, what, a.sparse.values.bufferView,
                                          (size_t)a.sparse.values.byteOffset, count, element);
    for (size_t s = 0; s < count; s++) {
        // Sparse indices and values are tightly packed, whatever the view's stride.
        double target = component_value(indices.base + s * index_size, index_type, false);
        if (target >= (double)a.count)
            import_fail("accessor %d (%s): a sparse index %g names no element (it has %zu)", index, what, target,
                        a.count);
        const uint8_t *p = values.base + s * element;
        for (int c = 0; c < components; c++)
            (*out)[(size_t)target * components + c] =
                component_value(p + c * component_size, a.componentType, a.normalized);
    }
}

std::vector<double> accessor_read(const Model &model, int index, const char *what, int *width)
{
    const tinygltf::Model &g = model.g;
    if (index < 0 || index >= (int)g.accessors.size())
        import_fail("%s names the accessor %d, which does not exist", what, index);
    const tinygltf::Accessor &a = g.accessors[index];
    int components = tinygltf::GetNumComponentsInType(a.type);
    int component_size = tinygltf::GetComponentSizeInBytes(a.componentType);
    if (components <= 0 || component_size <= 0 || !component_type_known(a.componentType))
        import_fail("accessor %d (%s) has an unknown type", index, what);
    size_t element = (size_t)components * component_size;
    std::vector<double> out;
    if (a.bufferView < 0 && a.sparse.isSparse) {
        // Elements without a buffer view are zeros, until the sparse part
        // replaces some: bounded as if the zeros were stored.
        if (a.count > ((size_t)1 << 30) / element)
            import_fail("accessor %d (%s): %zu elements of zeros, more than a model of 1 GiB holds", index, what,
                        a.count);
        out.assign(a.count * components, 0.0);
    } else {
        AccessorBytes bytes = accessor_bytes(model, index, what, a.bufferView, a.byteOffset, a.count, element);
        out.reserve(a.count * components);
        for (size_t e = 0; e < a.count; e++)
            for (int c = 0; c < components; c++)
                out.push_back(
                    component_value(bytes.base + e * bytes.stride + c * component_size, a.componentType, a.normalized));
    }
    if (a.sparse.isSparse) sparse_apply(model, index, what, components, &out);
    for (double value : out)
        if (!isfinite(value)) import_fail("accessor %d (%s) holds a value that is not a finite number", index, what);
    *width = components;
    return out;
}

std::vector<double> accessor_read_as(const Model &model, int index, const char *what, int width)
{
    int got = 0;
    std::vector<double> values = accessor_read(model, index, what, &got);
    if (got != width) import_fail("accessor %d (%s) has %d components an element, not %d", index, what, got, width);
    return values;
}

// A node's transform in its parent's frame, with the pose of an animation
// (when given) in place of its stored translation, rotation and scale.
NodePose node_rest(const tinygltf::Node &n, int index)
{
    NodePose p = {{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, false, dmat4_identity()};
    if (!n.matrix.empty()) {
        if (n.matrix.size() != 16) import_fail("node %d has a matrix of %zu numbers, not 16", index, n.matrix.size());
        p.has_matrix = true;
        for (int i = 0; i < 16; i++) p.matrix.m[i] = n.matrix[i];
        return p;
    }
    if (!n.translation.empty() && n.translation.size() != 3)
        import_fail("node %d: its translation is not 3 numbers", index);
    if (!n.rotation.empty() && n.rotation.size() != 4) import_fail("node %d: its rotation is not 4 numbers", index);
    if (!n.scale.empty() && n.scale.size() != 3) import_fail("node %d: its scale is not 3 numbers", index);
    if (!n.translation.empty()) p.t = DVec3{n.translation[0], n.translation[1], n.translation[2]};
    if (!n.rotation.empty()) p.r = dquat_unit(DQuat{n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]});
    if (!n.scale.empty()) p.s = DVec3{n.scale[0], n.scale[1], n.scale[2]};
    return p;
}

static DMat4 node_matrix(const NodePose &p)
{
    return p.has_matrix ? p.matrix : dmat4_trs(p.t, p.r, p.s);
}

// World matrices of every node (parents are computed before children by
// walking up; the hierarchy is known to be acyclic).
std::vector<DMat4> world_matrices(const Model &model, const std::vector<NodePose> &poses)
{
    int n = (int)poses.size();
    std::vector<DMat4> world(n);
    std::vector<char> done(n, 0);
    std::vector<int> chain;
    for (int i = 0; i < n; i++) {
        chain.clear();
        for (int k = i; k >= 0 && !done[k]; k = model.parent[k]) chain.push_back(k);
        for (size_t c = chain.size(); c-- > 0;) {
            int k = chain[c], p = model.parent[k];
            world[k] = p >= 0 ? dmat4_mul(world[p], node_matrix(poses[k])) : node_matrix(poses[k]);
            done[k] = 1;
        }
    }
    return world;
}

// The node at the top of every node's tree, each found once.
std::vector<int> tree_roots(const Model &model)
{
    int n = (int)model.parent.size();
    std::vector<int> root(n, -1);
    std::vector<int> chain;
    for (int i = 0; i < n; i++) {
        chain.clear();
        int k = i;
        for (; model.parent[k] >= 0 && root[k] < 0; k = model.parent[k]) chain.push_back(k);
        int top = root[k] >= 0 ? root[k] : k;
        root[k] = top;
        for (int c : chain) root[c] = top;
    }
    return root;
}

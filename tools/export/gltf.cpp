// glTF document building and writing.
#include "tools/export/gltf.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <map>

#include "lib/diag.h"
#include "lib/dmath.h"
#include "tools/export/png.h"

using nlohmann::json;

// glTF enumerations.
enum {
    GL_BYTE_UNSIGNED = 5121,
    GL_SHORT_UNSIGNED = 5123,
    GL_INT_UNSIGNED = 5125,
    GL_FLOAT_COMPONENT = 5126,
    GL_ARRAY = 34962,
    GL_ELEMENT_ARRAY = 34963,
    GL_NEAREST_FILTER = 9728,
    GL_REPEAT_WRAP = 10497,
    MODE_LINES = 1,
    MODE_TRIANGLES = 4,
};

// ---- the binary buffer

// Appends data as a new buffer view (starting on a 4-byte boundary) and
// returns its index; target 0 leaves the view without a target.
static int bin_view(GltfAsset *asset, const void *data, size_t size, int target)
{
    while (asset->bin.size() % 4) asset->bin.push_back(0);
    json view = {{"buffer", 0}, {"byteOffset", asset->bin.size()}, {"byteLength", size}};
    if (target) view["target"] = target;
    const uint8_t *p = (const uint8_t *)data;
    asset->bin.insert(asset->bin.end(), p, p + size);
    asset->doc["bufferViews"].push_back(view);
    return (int)asset->doc["bufferViews"].size() - 1;
}

template <typename T>
static int bin_accessor(GltfAsset *asset, const std::vector<T> &data, int target, int component, const char *type,
                        int per_element)
{
    int view = bin_view(asset, data.data(), data.size() * sizeof(T), target);
    json accessor = {{"bufferView", view},
                     {"componentType", component},
                     {"count", data.size() / per_element},
                     {"type", type}};
    asset->doc["accessors"].push_back(accessor);
    return (int)asset->doc["accessors"].size() - 1;
}

// A float accessor with the per-component bounds glTF requires for positions
// and animation times.
static int bin_accessor_bounded(GltfAsset *asset, const std::vector<float> &data, int target, const char *type,
                                int per_element)
{
    int index = bin_accessor(asset, data, target, GL_FLOAT_COMPONENT, type, per_element);
    std::vector<float> lo(data.begin(), data.begin() + per_element), hi = lo;
    for (size_t i = 0; i < data.size(); i++) {
        int c = (int)(i % per_element);
        if (data[i] < lo[c]) lo[c] = data[i];
        if (data[i] > hi[c]) hi[c] = data[i];
    }
    asset->doc["accessors"][index]["min"] = lo;
    asset->doc["accessors"][index]["max"] = hi;
    return index;
}

// ---- the mesh

// One primitive: the faces of one material, with their own vertices.
struct Primitive {
    int material;
    int mode;
    bool textured;
    float width, height; // texture size, the divisors of texel positions
    std::map<uint64_t, uint32_t> corner_vertex; // (shape vertex, u, v) -> vertex of this primitive
    std::vector<float> positions, texcoords;
    std::vector<int32_t> joints; // joint of each vertex
    std::vector<uint32_t> indices;
};

struct MeshBuild {
    const Character *character;
    std::vector<Primitive> primitives;
    std::vector<int> primitive_of_material;
};

static void mesh_corner(MeshBuild *mesh, Primitive *prim, int32_t vertex, TexCoord uv)
{
    uint64_t key = (uint64_t)(uint32_t)vertex << 32;
    if (prim->textured) key |= (uint64_t)(uint16_t)uv.u << 16 | (uint16_t)uv.v;
    auto found = prim->corner_vertex.find(key);
    if (found != prim->corner_vertex.end()) {
        prim->indices.push_back(found->second);
        return;
    }
    uint32_t index = (uint32_t)prim->joints.size();
    prim->corner_vertex[key] = index;
    const Vertex &p = mesh->character->retr->real->VertexList[vertex];
    prim->positions.insert(prim->positions.end(), {(float)p.x, (float)p.y, (float)p.z});
    if (prim->textured) prim->texcoords.insert(prim->texcoords.end(), {uv.u / prim->width, uv.v / prim->height});
    // skel_process has checked that every vertex is bound to a limb of the
    // skeleton; the limb's node is joint number limb.
    prim->joints.push_back(mesh->character->sntr->skin->SkinList[vertex]);
    prim->indices.push_back(index);
}

static Primitive *mesh_primitive(MeshBuild *mesh, int material, int mode, const Texture *texture)
{
    if ((int)mesh->primitive_of_material.size() <= material) mesh->primitive_of_material.resize(material + 1, -1);
    int &slot = mesh->primitive_of_material[material];
    if (slot < 0) {
        slot = (int)mesh->primitives.size();
        Primitive prim;
        prim.material = material;
        prim.mode = mode;
        prim.textured = texture != nullptr;
        prim.width = texture ? (float)texture->width : 1;
        prim.height = texture ? (float)texture->height : 1;
        mesh->primitives.push_back(prim);
    }
    return &mesh->primitives[slot];
}

// Materials: 0 untextured (black), 1 lines (white), 2 + i texture i.
enum { MATERIAL_BLACK = 0, MATERIAL_LINES = 1, MATERIAL_TEXTURE = 2 };

// The texture a face is drawn with, or null when it is drawn untextured (no
// usable map, or a texture without an image to write).
static const Texture *face_texture(const Real *real, int texture)
{
    if (texture < 0) return nullptr;
    const Texture *t = &real->TextureList[texture];
    if (t->width <= 0 || t->height <= 0 || !t->bitmap) return nullptr;
    return t;
}

static void mesh_face(MeshBuild *mesh, const int16_t *index, int corners, const MapEntry *entry)
{
    const Real *real = mesh->character->retr->real;
    const TexCoord *uv = real_face_corners(entry);
    int texture = real_face_texture(entry, real->TextureCount);
    const Texture *t = face_texture(real, texture);
    Primitive *prim = t ? mesh_primitive(mesh, MATERIAL_TEXTURE + texture, MODE_TRIANGLES, t)
                        : mesh_primitive(mesh, MATERIAL_BLACK, MODE_TRIANGLES, nullptr);
    // A quad is the two triangles (1, 2, 3) and (1, 3, 4) of its corner order.
    static const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
    TexCoord none = {0, 0};
    for (int tri = 0; tri < corners - 2; tri++)
        for (int c : order[tri]) mesh_corner(mesh, prim, index[c], t ? uv[c] : none);
}

static void mesh_collect(MeshBuild *mesh)
{
    const RealTransform *retr = mesh->character->retr;
    const Real *real = retr->real;
    int32_t skipped = 0;
    TexCoord none = {0, 0};
    for (int32_t i = 0; i < real->LineFaceCount; i++) {
        const LineFace &f = real->LineFaceList[i];
        if (!real_face_inside(f.Index, 2, real->VertexCount)) {
            skipped++;
            continue;
        }
        Primitive *prim = mesh_primitive(mesh, MATERIAL_LINES, MODE_LINES, nullptr);
        mesh_corner(mesh, prim, f.Index[0], none);
        mesh_corner(mesh, prim, f.Index[1], none);
    }
    for (int32_t i = 0; i < real->TrisFaceCount; i++) {
        const TrisFace &f = real->TrisFaceList[i];
        if (!real_face_inside(f.Index, 3, real->VertexCount)) {
            skipped++;
            continue;
        }
        mesh_face(mesh, f.Index, 3, &retr->MapList[i]);
    }
    for (int32_t i = 0; i < real->QuadFaceCount; i++) {
        const QuadFace &f = real->QuadFaceList[i];
        if (!real_face_inside(f.Index, 4, real->VertexCount)) {
            skipped++;
            continue;
        }
        mesh_face(mesh, f.Index, 4, &retr->MapList[real->TrisFaceCount + i]);
    }
    if (skipped) WARN("%d faces name a vertex outside 0 to %d and are not exported\n", skipped, real->VertexCount - 1);
}

static json material_json(const char *name, float grey)
{
    return {{"name", name},
            {"pbrMetallicRoughness",
             {{"baseColorFactor", {grey, grey, grey, 1.0}}, {"metallicFactor", 0.0}, {"roughnessFactor", 1.0}}},
            {"doubleSided", true},
            {"extensions", {{"KHR_materials_unlit", json::object()}}}};
}

// Materials, textures and images for the primitives' materials; returns the
// glTF material index of each of the build's material numbers.
static std::vector<int> mesh_materials(MeshBuild *mesh, GltfAsset *asset)
{
    const RealTransform *retr = mesh->character->retr;
    std::vector<int> gltf_material(mesh->primitive_of_material.size(), -1);
    for (size_t m = 0; m < mesh->primitive_of_material.size(); m++) {
        if (mesh->primitive_of_material[m] < 0) continue;
        json material;
        if (m == MATERIAL_BLACK) {
            material = material_json("untextured", 0.0f);
        } else if (m == MATERIAL_LINES) {
            material = material_json("lines", 1.0f);
        } else {
            const Texture *t = &retr->real->TextureList[m - MATERIAL_TEXTURE];
            std::vector<uint8_t> png;
            png_encode(t, retr->Palette, &png);
            asset->images.push_back(png);
            int image = (int)asset->images.size() - 1;
            asset->doc["images"].push_back({{"name", t->name}});
            asset->doc["textures"].push_back({{"sampler", 0}, {"source", image}});
            material = material_json(t->name, 1.0f);
            material["pbrMetallicRoughness"]["baseColorTexture"] = {
                {"index", (int)asset->doc["textures"].size() - 1}};
            if (png_has_transparency(t)) material["alphaMode"] = "MASK";
        }
        asset->doc["materials"].push_back(material);
        gltf_material[m] = (int)asset->doc["materials"].size() - 1;
    }
    if (asset->doc.contains("textures")) {
        // The viewer's default: nearest texels, repeated.
        asset->doc["samplers"].push_back({{"magFilter", GL_NEAREST_FILTER},
                                          {"minFilter", GL_NEAREST_FILTER},
                                          {"wrapS", GL_REPEAT_WRAP},
                                          {"wrapT", GL_REPEAT_WRAP}});
    }
    if (asset->doc.contains("materials")) asset->doc["extensionsUsed"] = {"KHR_materials_unlit"};
    return gltf_material;
}

// JOINTS_0 elements: the vertex's joint, then three unused slots.
template <typename T> static std::vector<T> joints_vec4(const std::vector<int32_t> &joints)
{
    std::vector<T> out;
    for (int32_t j : joints) out.insert(out.end(), {(T)j, 0, 0, 0});
    return out;
}

// Writes the mesh; returns its index, or -1 for a shape without faces.
static int mesh_write(MeshBuild *mesh, GltfAsset *asset, bool skinned, int32_t joint_count)
{
    if (mesh->primitives.empty()) return -1;
    std::vector<int> gltf_material = mesh_materials(mesh, asset);
    json primitives = json::array();
    for (Primitive &prim : mesh->primitives) {
        json attributes;
        attributes["POSITION"] = bin_accessor_bounded(asset, prim.positions, GL_ARRAY, "VEC3", 3);
        if (prim.textured) attributes["TEXCOORD_0"] = bin_accessor(asset, prim.texcoords, GL_ARRAY, GL_FLOAT_COMPONENT, "VEC2", 2);
        if (skinned) {
            // One joint per vertex with the whole weight.
            if (joint_count <= 256)
                attributes["JOINTS_0"] =
                    bin_accessor(asset, joints_vec4<uint8_t>(prim.joints), GL_ARRAY, GL_BYTE_UNSIGNED, "VEC4", 4);
            else
                attributes["JOINTS_0"] = bin_accessor(asset, joints_vec4<uint16_t>(prim.joints), GL_ARRAY,
                                                      GL_SHORT_UNSIGNED, "VEC4", 4);
            std::vector<float> weights;
            for (size_t v = 0; v < prim.joints.size(); v++) weights.insert(weights.end(), {1, 0, 0, 0});
            attributes["WEIGHTS_0"] = bin_accessor(asset, weights, GL_ARRAY, GL_FLOAT_COMPONENT, "VEC4", 4);
        }
        int indices;
        if (prim.joints.size() <= 65535)
            indices = bin_accessor(asset, std::vector<uint16_t>(prim.indices.begin(), prim.indices.end()),
                                   GL_ELEMENT_ARRAY, GL_SHORT_UNSIGNED, "SCALAR", 1);
        else
            indices = bin_accessor(asset, prim.indices, GL_ELEMENT_ARRAY, GL_INT_UNSIGNED, "SCALAR", 1);
        primitives.push_back({{"attributes", attributes},
                              {"indices", indices},
                              {"material", gltf_material[prim.material]},
                              {"mode", prim.mode}});
        asset->vertex_count += (int32_t)prim.joints.size();
        if (prim.mode == MODE_LINES) asset->line_count += (int32_t)prim.indices.size() / 2;
        else asset->triangle_count += (int32_t)prim.indices.size() / 3;
    }
    asset->doc["meshes"].push_back({{"name", mesh->character->retr->real->Name}, {"primitives", primitives}});
    return (int)asset->doc["meshes"].size() - 1;
}

// ---- the skeleton

// Each limb's rest rotation relative to its parent, unit length.
static std::vector<DQuat> skeleton_rest(const SkelTransform *sktr)
{
    std::vector<DQuat> rest;
    for (int32_t i = 0; i < sktr->skel->LimbCount; i++) rest.push_back(dquat_normal(sktr->SkelQuaternionList[i]));
    return rest;
}

// The joint's position relative to its parent's joint, in the parent's
// frame: the parent's length along its Y axis (a root limb ends where it
// starts), then the limb's offset.
static DVec3 limb_translation(const Skeleton *skel, int32_t i)
{
    const Limb &limb = skel->LimbList[i];
    DVec3 t = {(double)limb.Offset.x, (double)limb.Offset.y, (double)limb.Offset.z};
    if (limb.Parent < 0) return DVec3{0, 0, 0};
    if (skel->LimbList[limb.Parent].Parent >= 0) t.y += skel->LimbList[limb.Parent].Length;
    return t;
}

static void skeleton_write(const Character *c, GltfAsset *asset, const std::vector<DQuat> &rest)
{
    const Skeleton *skel = c->sktr->skel;
    for (int32_t i = 0; i < skel->LimbCount; i++) {
        DVec3 t = limb_translation(skel, i);
        json node = {{"name", "limb " + std::to_string(i)},
                     {"translation", {t.x, t.y, t.z}},
                     {"rotation", {rest[i].x, rest[i].y, rest[i].z, rest[i].w}}};
        asset->doc["nodes"].push_back(node);
    }
    json roots = json::array();
    for (int32_t i = 0; i < skel->LimbCount; i++) {
        int parent = skel->LimbList[i].Parent;
        if (parent < 0) roots.push_back(i);
        else asset->doc["nodes"][parent]["children"].push_back(i);
    }
    // A quarter turn about x takes the model's z (up) to glTF's y.
    json character = {{"name", "character"}, {"rotation", {-sqrt(0.5), 0.0, 0.0, sqrt(0.5)}}};
    if (!roots.empty()) character["children"] = roots;
    asset->doc["nodes"].push_back(character);
}

// Inverse bind matrices: the inverse of each joint's rest transform in the
// model's own (z-up) space, so that the character node's turn applies to the
// skinned vertices once.
static std::vector<float> skeleton_inverse_binds(const Skeleton *skel, const std::vector<DQuat> &rest)
{
    std::vector<DQuat> rotation(skel->LimbCount);
    std::vector<DVec3> position(skel->LimbCount);
    std::vector<float> matrices;
    for (int32_t i = 0; i < skel->LimbCount; i++) {
        int parent = skel->LimbList[i].Parent;
        if (parent < 0) {
            rotation[i] = rest[i];
            position[i] = DVec3{0, 0, 0};
        } else {
            rotation[i] = dquat_mul(rotation[parent], rest[i]);
            DVec3 t = dquat_rotate(rotation[parent], limb_translation(skel, i));
            position[i] = DVec3{position[parent].x + t.x, position[parent].y + t.y, position[parent].z + t.z};
        }
        // inverse of [R | p] is [R^T | -R^T p]; written column by column.
        double m[3][3];
        dquat_matrix(rotation[i], m);
        const DVec3 &p = position[i];
        double inv_t[3];
        for (int r = 0; r < 3; r++) inv_t[r] = -(m[0][r] * p.x + m[1][r] * p.y + m[2][r] * p.z);
        for (int col = 0; col < 3; col++) {
            for (int row = 0; row < 3; row++) matrices.push_back((float)m[col][row]);
            matrices.push_back(0);
        }
        matrices.insert(matrices.end(), {(float)inv_t[0], (float)inv_t[1], (float)inv_t[2], 1});
    }
    return matrices;
}

// ---- the animations

// One animation per motion that can drive the skeleton, in file order: per
// limb a rotation channel with one key per pose and a last key that closes
// the cycle at pose 0.
static void animations_write(const Character *c, const GltfOptions *options, GltfAsset *asset,
                             const std::vector<DQuat> &rest)
{
    const Skeleton *skel = c->sktr->skel;
    if (skel->LimbCount == 0) return;
    std::vector<const Motn *> motions;
    for (const Motn *m = c->motions->next; m; m = m->next) motions.insert(motions.begin(), m);
    for (const Motn *m : motions) {
        int32_t poses = m->motn.PoseCount, limbs = m->motn.LimbCount;
        if (poses <= 0) {
            WARN("motion %.77s has no poses and is not exported\n", m->motn.Name);
            continue;
        }
        if (limbs < skel->LimbCount) {
            WARN("motion %.77s has %d limbs, fewer than the skeleton's %d, and is not exported\n", m->motn.Name,
                 limbs, skel->LimbCount);
            continue;
        }
        std::vector<float> times;
        for (int32_t k = 0; k <= poses; k++) times.push_back((float)k * options->pose_seconds);
        int input = bin_accessor_bounded(asset, times, 0, "SCALAR", 1);
        json channels = json::array(), samplers = json::array();
        size_t plane = (size_t)limbs * poses;
        for (int32_t i = 0; i < skel->LimbCount; i++) {
            std::vector<float> keys;
            DQuat previous = {0, 0, 0, 1};
            for (int32_t k = 0; k <= poses; k++) {
                size_t at = (size_t)i * poses + (size_t)(k % poses);
                Quaternion pose = skel_angle_quaternion(m->AngleList[at], m->AngleList[plane + at],
                                                        m->AngleList[2 * plane + at]);
                DQuat q = dquat_mul(rest[i], dquat_normal(pose));
                // Keys on one hemisphere: every interpolator then takes the
                // shorter way, as the viewer's slerp does.
                if (k > 0 && q.x * previous.x + q.y * previous.y + q.z * previous.z + q.w * previous.w < 0)
                    q = DQuat{-q.x, -q.y, -q.z, -q.w};
                previous = q;
                keys.insert(keys.end(), {(float)q.x, (float)q.y, (float)q.z, (float)q.w});
            }
            int output = bin_accessor(asset, keys, 0, GL_FLOAT_COMPONENT, "VEC4", 4);
            samplers.push_back({{"input", input}, {"output", output}, {"interpolation", "LINEAR"}});
            channels.push_back({{"sampler", i}, {"target", {{"node", i}, {"path", "rotation"}}}});
        }
        std::string name(m->motn.Name, strnlen(m->motn.Name, sizeof m->motn.Name));
        asset->doc["animations"].push_back({{"name", name}, {"channels", channels}, {"samplers", samplers}});
        asset->animation_count++;
    }
}

void gltf_build(const Character *c, const GltfOptions *options, GltfAsset *asset)
{
    asset->doc = {{"asset", {{"version", "2.0"}, {"generator", "talvo_export"}}}};
    asset->bin.clear();
    asset->images.clear();
    asset->vertex_count = asset->triangle_count = asset->line_count = asset->animation_count = 0;

    int32_t limb_count = c->sktr->skel->LimbCount;
    int character_node = limb_count;
    std::vector<DQuat> rest = skeleton_rest(c->sktr);
    skeleton_write(c, asset, rest);

    MeshBuild mesh;
    mesh.character = c;
    mesh_collect(&mesh);
    // Without limbs there is no vertex either (each is bound to one).
    bool skinned = limb_count > 0;
    int mesh_index = mesh_write(&mesh, asset, skinned, limb_count);

    json scene_nodes = {character_node};
    if (mesh_index >= 0) {
        json node = {{"name", c->retr->real->Name}, {"mesh", mesh_index}};
        if (skinned) {
            json joints = json::array();
            for (int32_t i = 0; i < limb_count; i++) joints.push_back(i);
            int binds = bin_accessor(asset, skeleton_inverse_binds(c->sktr->skel, rest), 0,
                                     GL_FLOAT_COMPONENT, "MAT4", 16);
            asset->doc["skins"].push_back({{"inverseBindMatrices", binds}, {"joints", joints}, {"skeleton", character_node}});
            node["skin"] = 0;
        }
        asset->doc["nodes"].push_back(node);
        scene_nodes.push_back((int)asset->doc["nodes"].size() - 1);
    }
    asset->doc["scenes"] = {{{"nodes", scene_nodes}}};
    asset->doc["scene"] = 0;
    animations_write(c, options, asset, rest);
}

// ---- writing

static bool ends_with(const std::string &text, const char *suffix)
{
    size_t n = strlen(suffix);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// A file name as a relative URI: unreserved characters stay, the rest are
// percent-encoded.
static std::string uri_of(const std::string &name)
{
    std::string uri;
    for (unsigned char ch : name) {
        if (isalnum(ch) || strchr("-._~", ch)) {
            uri += (char)ch;
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", ch);
            uri += hex;
        }
    }
    return uri;
}

static void file_write(const std::string &path, const void *data, size_t size)
{
    FILE *fp = fopen(path.c_str(), "wb");
    FATAL_IF(!fp, "can't write %s", path.c_str());
    bool write_failed = size && fwrite(data, 1, size, fp) != size;
    write_failed = fclose(fp) != 0 || write_failed;
    FATAL_IF(write_failed, "can't write %s", path.c_str());
}

static std::string doc_text(const json &doc, int indent)
{
    // Names come from the data files as raw bytes; invalid UTF-8 is replaced.
    return doc.dump(indent, ' ', false, json::error_handler_t::replace);
}

static void put_u32(std::vector<uint8_t> *out, uint32_t value)
{
    for (int i = 0; i < 4; i++) out->push_back((uint8_t)(value >> (8 * i)));
}

static void glb_write(GltfAsset *asset, const std::string &path)
{
    for (size_t i = 0; i < asset->images.size(); i++) {
        int view = bin_view(asset, asset->images[i].data(), asset->images[i].size(), 0);
        asset->doc["images"][i]["bufferView"] = view;
        asset->doc["images"][i]["mimeType"] = "image/png";
    }
    while (asset->bin.size() % 4) asset->bin.push_back(0);
    if (!asset->bin.empty()) asset->doc["buffers"] = {{{"byteLength", asset->bin.size()}}};
    std::string text = doc_text(asset->doc, -1);
    while (text.size() % 4) text += ' ';
    // Header, then the JSON chunk and the BIN chunk, each as length, type, data.
    std::vector<uint8_t> out;
    uint32_t total = 12 + 8 + (uint32_t)text.size() + (asset->bin.empty() ? 0 : 8 + (uint32_t)asset->bin.size());
    put_u32(&out, 0x46546C67); // "glTF"
    put_u32(&out, 2);
    put_u32(&out, total);
    put_u32(&out, (uint32_t)text.size());
    put_u32(&out, 0x4E4F534A); // "JSON"
    out.insert(out.end(), text.begin(), text.end());
    if (!asset->bin.empty()) {
        put_u32(&out, (uint32_t)asset->bin.size());
        put_u32(&out, 0x004E4942); // "BIN\0"
        out.insert(out.end(), asset->bin.begin(), asset->bin.end());
    }
    file_write(path, out.data(), out.size());
}

static void gltf_files_write(GltfAsset *asset, const std::string &path)
{
    std::string stem = path.substr(0, path.size() - strlen(".gltf"));
    size_t slash = stem.find_last_of('/');
    std::string base = slash == std::string::npos ? stem : stem.substr(slash + 1);
    for (size_t i = 0; i < asset->images.size(); i++) {
        std::string name = base + "_" + std::to_string(i) + ".png";
        file_write(stem + "_" + std::to_string(i) + ".png", asset->images[i].data(), asset->images[i].size());
        asset->doc["images"][i]["uri"] = uri_of(name);
    }
    if (!asset->bin.empty()) {
        file_write(stem + ".bin", asset->bin.data(), asset->bin.size());
        asset->doc["buffers"] = {{{"uri", uri_of(base + ".bin")}, {"byteLength", asset->bin.size()}}};
    }
    std::string text = doc_text(asset->doc, 1) + "\n";
    file_write(path, text.data(), text.size());
}

void gltf_write(GltfAsset *asset, const char *path)
{
    std::string p = path;
    bool glb = ends_with(p, ".glb"), gltf = ends_with(p, ".gltf");
    FATAL_IF(!glb && !gltf, "%s is neither .gltf nor .glb", path);
    if (glb) glb_write(asset, p);
    else gltf_files_write(asset, p);
}

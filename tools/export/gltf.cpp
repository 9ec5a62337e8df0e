// glTF document building and writing.
#include "tools/export/gltf.h"

#include <stdarg.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <map>

#include "rig/dmath.h"
#include "rig/dskel.h"
#include "tools/export/texture_png.h"
#include "tools/gltf/face_record.h"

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

// A warning for the exporter's user, kept with the asset.
__attribute__((format(printf, 2, 3))) static void asset_warn(GltfAsset *asset, const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    asset->warnings.push_back(text);
}

// ---- the binary buffer

// Appends data as a new buffer view (starting on a 4-byte boundary) and
// returns its index; target 0 leaves the view without a target.
int gltf_bin_view(GltfAsset *asset, const void *data, size_t size, int target)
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
    int view = gltf_bin_view(asset, data.data(), data.size() * sizeof(T), target);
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

// ---- the rest pose

// p in the joint's rest frame: R^T (p - start).
static DVec3 frame_local(const DSkelFrame &f, DVec3 p)
{
    return dquat_rotate(dquat_conj(f.rotation), dvec3_sub(p, f.start));
}

// Where the model's space lies in glTF's: turned from the model's z up to
// glTF's y up, scaled to metres, and moved by origin (the root node's
// translation, which stands the figure on the ground).
struct Placement {
    DQuat turn;
    double scale;
    DVec3 origin;
};

// A point of the model's space in glTF's scene.
static DVec3 placed_point(const Placement &place, DVec3 p)
{
    return dvec3_add(dquat_rotate(place.turn, dvec3_scale(p, place.scale)), place.origin);
}

// Inverse bind matrices: the inverse of each joint's rest transform in
// glTF's scene, so that the mesh's positions are where the scene shows them
// at rest (viewers that frame a model by its raw positions then frame it
// right).
static std::vector<float> skeleton_inverse_binds(const std::vector<DSkelFrame> &frames, const Placement &place)
{
    std::vector<float> matrices;
    for (const DSkelFrame &f : frames) {
        // inverse of [R | p] is [R^T | -R^T p]; written column by column.
        double m[3][3];
        dquat_matrix(dquat_mul(place.turn, f.rotation), m);
        DVec3 p = placed_point(place, f.start);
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

// ---- the mesh

// One primitive: the faces of one material, with their own vertices.
struct Primitive {
    int material;
    int mode;
    bool textured;
    float width, height; // texture size, the divisors of texel positions
    int32_t limb;        // the limb whose frame holds the positions, or -1 for the model's frame
    std::map<uint64_t, uint32_t> corner_vertex; // (shape vertex, u, v) -> vertex of this primitive
    std::vector<DVec3> points;   // positions in model units, in the limb's frame or the model's
    std::vector<float> texcoords;
    std::vector<int32_t> joints; // joint of each vertex
    std::vector<uint32_t> indices;
    // The shape's faces its triangles come from, in their order.
    std::vector<GltfFace> faces;
};

struct MeshBuild {
    const Character *character;
    std::vector<DSkelFrame> frames;
    std::vector<Primitive> primitives;  // the skinned mesh
    std::vector<int> primitive_of_material;
    std::vector<Primitive> limb_lines;  // per limb: its lines in its own frame (mode LINES)
    int32_t skipped_lines;              // lines joining two limbs at one point
    double lowest;                      // the lowest z of any vertex written, model units
};

static Primitive primitive_new(int material, int mode, const Texture *texture, int32_t limb)
{
    Primitive prim;
    prim.material = material;
    prim.mode = mode;
    prim.textured = texture != nullptr;
    prim.width = texture ? (float)texture->width : 1;
    prim.height = texture ? (float)texture->height : 1;
    prim.limb = limb;
    return prim;
}

// Appends a vertex at p (model units, model frame) bound to joint.
static uint32_t mesh_vertex(MeshBuild *mesh, Primitive *prim, DVec3 p, int32_t joint)
{
    if (p.z < mesh->lowest) mesh->lowest = p.z;
    if (prim->limb >= 0) p = frame_local(mesh->frames[prim->limb], p);
    uint32_t index = (uint32_t)prim->joints.size();
    prim->points.push_back(p);
    prim->joints.push_back(joint);
    return index;
}

static DVec3 shape_point(const MeshBuild *mesh, int32_t vertex)
{
    const Vertex &p = mesh->character->retr->real->VertexList[vertex];
    return DVec3{(double)p.x, (double)p.y, (double)p.z};
}

static void mesh_corner(MeshBuild *mesh, Primitive *prim, int32_t vertex, TexCoord uv)
{
    uint64_t key = (uint64_t)(uint32_t)vertex << 32;
    if (prim->textured) key |= (uint64_t)(uint16_t)uv.u << 16 | (uint16_t)uv.v;
    auto found = prim->corner_vertex.find(key);
    if (found != prim->corner_vertex.end()) {
        prim->indices.push_back(found->second);
        return;
    }
    // skel_process has checked that every vertex is bound to a limb of the
    // skeleton; the limb's node is joint number limb.
    uint32_t index = mesh_vertex(mesh, prim, shape_point(mesh, vertex), mesh->character->sntr->skin->SkinList[vertex]);
    prim->corner_vertex[key] = index;
    if (prim->textured) prim->texcoords.insert(prim->texcoords.end(), {uv.u / prim->width, uv.v / prim->height});
    prim->indices.push_back(index);
}

static Primitive *mesh_primitive(MeshBuild *mesh, int material, int mode, const Texture *texture)
{
    if ((int)mesh->primitive_of_material.size() <= material) mesh->primitive_of_material.resize(material + 1, -1);
    int &slot = mesh->primitive_of_material[material];
    if (slot < 0) {
        slot = (int)mesh->primitives.size();
        mesh->primitives.push_back(primitive_new(material, mode, texture, -1));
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

// Triangle number face of the shape (corners 3), or quad number face
// (corners 4), into its material's primitive: a quad as the two triangles
// of its corners (1, 2, 3) and (1, 3, 4), which the face record names.
static void mesh_face(MeshBuild *mesh, const int16_t *index, int corners, const MapEntry *entry, int32_t face)
{
    const Real *real = mesh->character->retr->real;
    const TexCoord *uv = real_face_corners(entry);
    int texture = real_face_texture(entry, real->TextureCount);
    const Texture *t = face_texture(real, texture);
    Primitive *prim = t ? mesh_primitive(mesh, MATERIAL_TEXTURE + texture, MODE_TRIANGLES, t)
                        : mesh_primitive(mesh, MATERIAL_BLACK, MODE_TRIANGLES, nullptr);
    static const int order[2][3] = {{0, 1, 2}, {0, 2, 3}};
    TexCoord none = {0, 0};
    for (int tri = 0; tri < corners - 2; tri++)
        for (int c : order[tri]) mesh_corner(mesh, prim, index[c], t ? uv[c] : none);
    prim->faces.push_back(GltfFace{corners == 4, face});
}

// A line joining two limbs: two ribbons of GLTF_RIBBON_WIDTH along it, at
// right angles to each other and to the line, so that some width shows from
// every side. Each ribbon is the line's two ends and the same two moved
// across, every vertex bound to the limb of its end.
static void mesh_ribbons(MeshBuild *mesh, const LineFace &f)
{
    const int16_t *skin = mesh->character->sntr->skin->SkinList;
    DVec3 a = shape_point(mesh, f.Index[0]), b = shape_point(mesh, f.Index[1]);
    DVec3 d = dvec3_sub(b, a);
    double length = sqrt(dvec3_dot(d, d));
    if (length == 0) {
        // Both ends at one point: nothing of it shows until the limbs move
        // apart, and a strip of no length is triangles of no area.
        mesh->skipped_lines++;
        return;
    }
    d = dvec3_scale(d, 1 / length);
    // Across: the axis least along the line, made square to it.
    DVec3 axis = fabs(d.x) <= fabs(d.y) && fabs(d.x) <= fabs(d.z) ? DVec3{1, 0, 0}
                 : fabs(d.y) <= fabs(d.z)                          ? DVec3{0, 1, 0}
                                                                   : DVec3{0, 0, 1};
    DVec3 n1 = dvec3_cross(d, axis);
    n1 = dvec3_scale(n1, 1 / sqrt(dvec3_dot(n1, n1)));
    DVec3 n2 = dvec3_cross(d, n1);
    Primitive *prim = mesh_primitive(mesh, MATERIAL_LINES, MODE_TRIANGLES, nullptr);
    for (DVec3 n : {n1, n2}) {
        DVec3 across = dvec3_scale(n, GLTF_RIBBON_WIDTH);
        uint32_t v[4] = {mesh_vertex(mesh, prim, a, skin[f.Index[0]]), mesh_vertex(mesh, prim, b, skin[f.Index[1]]),
                         mesh_vertex(mesh, prim, dvec3_add(b, across), skin[f.Index[1]]),
                         mesh_vertex(mesh, prim, dvec3_add(a, across), skin[f.Index[0]])};
        prim->indices.insert(prim->indices.end(), {v[0], v[1], v[2], v[0], v[2], v[3]});
    }
}

static void mesh_collect(MeshBuild *mesh, GltfAsset *asset)
{
    const RealTransform *retr = mesh->character->retr;
    const Real *real = retr->real;
    const int16_t *skin = mesh->character->sntr->skin->SkinList;
    int32_t skipped = 0;
    TexCoord none = {0, 0};
    for (int32_t i = 0; i < mesh->character->sktr->skel->LimbCount; i++)
        mesh->limb_lines.push_back(primitive_new(MATERIAL_LINES, MODE_LINES, nullptr, i));
    for (int32_t i = 0; i < real->LineFaceCount; i++) {
        const LineFace &f = real->LineFaceList[i];
        if (!real_face_inside(f.Index, 2, real->VertexCount)) {
            skipped++;
            continue;
        }
        if (skin[f.Index[0]] != skin[f.Index[1]]) {
            mesh_ribbons(mesh, f);
            continue;
        }
        Primitive *prim = &mesh->limb_lines[skin[f.Index[0]]];
        mesh_corner(mesh, prim, f.Index[0], none);
        mesh_corner(mesh, prim, f.Index[1], none);
    }
    for (int32_t i = 0; i < real->TrisFaceCount; i++) {
        const TrisFace &f = real->TrisFaceList[i];
        if (!real_face_inside(f.Index, 3, real->VertexCount)) {
            skipped++;
            continue;
        }
        mesh_face(mesh, f.Index, 3, &retr->MapList[i], i);
    }
    for (int32_t i = 0; i < real->QuadFaceCount; i++) {
        const QuadFace &f = real->QuadFaceList[i];
        if (!real_face_inside(f.Index, 4, real->VertexCount)) {
            skipped++;
            continue;
        }
        mesh_face(mesh, f.Index, 4, &retr->MapList[real->TrisFaceCount + i], i);
    }
    if (skipped)
        asset_warn(asset, "%d faces name a vertex outside 0 to %d and are not exported", skipped, real->VertexCount - 1);
    if (mesh->skipped_lines)
        asset_warn(asset, "%d lines join two limbs at one point and are not exported", mesh->skipped_lines);
}

// ---- materials

struct MaterialTable {
    const Character *character;
    bool unlit;
    std::map<int, int> gltf_of; // build material -> glTF material
};

static json material_json(const char *name, float grey, bool unlit)
{
    json material = {{"name", name},
                     {"pbrMetallicRoughness",
                      {{"baseColorFactor", {grey, grey, grey, 1.0}}, {"metallicFactor", 0.0}, {"roughnessFactor", 1.0}}},
                     {"doubleSided", true}};
    if (unlit) material["extensions"] = {{"KHR_materials_unlit", json::object()}};
    return material;
}

// The glTF material of one of the build's materials, with its texture and
// image, written on first use.
static int material_index(MaterialTable *table, GltfAsset *asset, int m)
{
    auto found = table->gltf_of.find(m);
    if (found != table->gltf_of.end()) return found->second;
    const RealTransform *retr = table->character->retr;
    json material;
    if (m == MATERIAL_BLACK) {
        material = material_json("untextured", 0.0f, table->unlit);
    } else if (m == MATERIAL_LINES) {
        material = material_json("lines", 1.0f, table->unlit);
    } else {
        const Texture *t = &retr->real->TextureList[m - MATERIAL_TEXTURE];
        std::vector<uint8_t> png;
        texture_png(t, retr->Palette, &png);
        asset->images.push_back(png);
        int image = (int)asset->images.size() - 1;
        asset->doc["images"].push_back({{"name", t->name}});
        if (!asset->doc.contains("samplers")) {
            // The viewer's default: nearest texels, repeated.
            asset->doc["samplers"].push_back({{"magFilter", GL_NEAREST_FILTER},
                                              {"minFilter", GL_NEAREST_FILTER},
                                              {"wrapS", GL_REPEAT_WRAP},
                                              {"wrapT", GL_REPEAT_WRAP}});
        }
        asset->doc["textures"].push_back({{"sampler", 0}, {"source", image}});
        material = material_json(t->name, 1.0f, table->unlit);
        material["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", (int)asset->doc["textures"].size() - 1}};
        if (texture_has_transparency(t)) material["alphaMode"] = "MASK";
    }
    asset->doc["materials"].push_back(material);
    if (table->unlit) asset->doc["extensionsUsed"] = {"KHR_materials_unlit"};
    int index = (int)asset->doc["materials"].size() - 1;
    table->gltf_of[m] = index;
    return index;
}

// JOINTS_0 elements: the vertex's joint, then three unused slots.
template <typename T> static std::vector<T> joints_vec4(const std::vector<int32_t> &joints)
{
    std::vector<T> out;
    for (int32_t j : joints) out.insert(out.end(), {(T)j, 0, 0, 0});
    return out;
}

// The primitive's positions in metres: in glTF's scene for the skinned
// mesh, in the limb's node's frame for a limb's lines.
static std::vector<float> primitive_positions(const Primitive &prim, const Placement &place)
{
    std::vector<float> out;
    for (DVec3 p : prim.points) {
        DVec3 q = prim.limb >= 0 ? dvec3_scale(p, place.scale) : placed_point(place, p);
        out.insert(out.end(), {(float)q.x, (float)q.y, (float)q.z});
    }
    return out;
}

static json primitive_write(const Primitive &prim, GltfAsset *asset, MaterialTable *materials, const Placement &place,
                            bool skinned, int32_t joint_count)
{
    json attributes;
    attributes["POSITION"] = bin_accessor_bounded(asset, primitive_positions(prim, place), GL_ARRAY, "VEC3", 3);
    if (prim.textured)
        attributes["TEXCOORD_0"] = bin_accessor(asset, prim.texcoords, GL_ARRAY, GL_FLOAT_COMPONENT, "VEC2", 2);
    if (skinned) {
        // One joint per vertex with the whole weight.
        if (joint_count <= 256)
            attributes["JOINTS_0"] =
                bin_accessor(asset, joints_vec4<uint8_t>(prim.joints), GL_ARRAY, GL_BYTE_UNSIGNED, "VEC4", 4);
        else
            attributes["JOINTS_0"] =
                bin_accessor(asset, joints_vec4<uint16_t>(prim.joints), GL_ARRAY, GL_SHORT_UNSIGNED, "VEC4", 4);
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
    asset->vertex_count += (int32_t)prim.joints.size();
    if (prim.mode == MODE_LINES) asset->line_count += (int32_t)prim.indices.size() / 2;
    else if (prim.material == MATERIAL_LINES) asset->line_count += (int32_t)prim.indices.size() / 12;
    else asset->triangle_count += (int32_t)prim.indices.size() / 3;
    json primitive = {{"attributes", attributes},
                      {"indices", indices},
                      {"material", material_index(materials, asset, prim.material)},
                      {"mode", prim.mode}};
    // One string, a flat value, as a node's length is a number (see
    // skeleton_write).
    if (!prim.faces.empty()) primitive["extras"] = {{GLTF_EXTRAS_FACES, gltf_faces_encode(prim.faces)}};
    return primitive;
}

// Writes the skinned mesh as one mesh and node per primitive, each node
// with a skin of its own that lists only the joints its vertices are bound
// to: a reader that gives every listed joint a bone of the mesh then finds
// no bone without a vertex. Returns the nodes.
static std::vector<int> mesh_write(MeshBuild *mesh, GltfAsset *asset, MaterialTable *materials,
                                   const Placement &place)
{
    std::vector<int> nodes;
    int32_t limb_count = mesh->character->sktr->skel->LimbCount;
    // skel_process binds every vertex to a limb: without limbs there is no
    // vertex, and so no face, to write.
    if (limb_count == 0) return nodes;
    std::vector<float> binds = skeleton_inverse_binds(mesh->frames, place);
    for (Primitive &prim : mesh->primitives) {
        // The joints in limb order; each vertex's joint becomes its place in the list.
        std::vector<int32_t> slot(limb_count, -1);
        for (int32_t j : prim.joints) slot[j] = 0;
        json joints = json::array();
        std::vector<float> prim_binds;
        for (int32_t i = 0; i < limb_count; i++) {
            if (slot[i] < 0) continue;
            slot[i] = (int32_t)joints.size();
            joints.push_back(i);
            prim_binds.insert(prim_binds.end(), binds.begin() + 16 * i, binds.begin() + 16 * (i + 1));
        }
        for (int32_t &j : prim.joints) j = slot[j];
        json primitive = primitive_write(prim, asset, materials, place, true, (int32_t)joints.size());
        std::string name = std::string(mesh->character->retr->real->Name) + " " +
                           asset->doc["materials"][primitive["material"].get<int>()]["name"].get<std::string>();
        asset->doc["meshes"].push_back({{"name", name}, {"primitives", {primitive}}});
        int ibm = bin_accessor(asset, prim_binds, 0, GL_FLOAT_COMPONENT, "MAT4", 16);
        asset->doc["skins"].push_back({{"inverseBindMatrices", ibm}, {"joints", joints}, {"skeleton", limb_count}});
        asset->doc["nodes"].push_back({{"name", name},
                                       {"mesh", (int)asset->doc["meshes"].size() - 1},
                                       {"skin", (int)asset->doc["skins"].size() - 1}});
        nodes.push_back((int)asset->doc["nodes"].size() - 1);
    }
    // Limbs that no vertex follows are in none of those skins: one more skin,
    // of every limb, that no node uses, keeps them joints of the skeleton,
    // so that a reader (the importer) gets the whole skeleton back.
    std::vector<char> bound(limb_count, 0);
    for (const json &skin : asset->doc["skins"])
        for (const json &joint : skin["joints"]) bound[joint.get<int32_t>()] = 1;
    if (std::find(bound.begin(), bound.end(), 0) != bound.end()) {
        json joints = json::array();
        for (int32_t i = 0; i < limb_count; i++) joints.push_back(i);
        int ibm = bin_accessor(asset, binds, 0, GL_FLOAT_COMPONENT, "MAT4", 16);
        asset->doc["skins"].push_back(
            {{"name", "skeleton"}, {"inverseBindMatrices", ibm}, {"joints", joints}, {"skeleton", limb_count}});
    }
    return nodes;
}

// A mesh and a node per limb with lines, the node a child of the limb's.
static void lines_write(MeshBuild *mesh, GltfAsset *asset, MaterialTable *materials, const Placement &place)
{
    for (Primitive &prim : mesh->limb_lines) {
        if (prim.indices.empty()) continue;
        std::string name = "limb " + std::to_string(prim.limb) + " lines";
        asset->doc["meshes"].push_back(
            {{"name", name}, {"primitives", {primitive_write(prim, asset, materials, place, false, 0)}}});
        asset->doc["nodes"].push_back({{"name", name}, {"mesh", (int)asset->doc["meshes"].size() - 1}});
        asset->doc["nodes"][prim.limb]["children"].push_back((int)asset->doc["nodes"].size() - 1);
    }
}

// ---- the skeleton

// A limb's node's rotation for the rotation q within its parent's frame: a
// root limb's turns the model's space into glTF's too.
static DQuat node_rotation(const Skeleton *skel, int32_t i, const Placement &place, DQuat q)
{
    return skel->LimbList[i].Parent < 0 ? dquat_mul(place.turn, q) : q;
}

// The limbs' nodes, each with its rest rotation, its joint's place in its
// parent's frame and the limb's length (model units) in its extras, which
// glTF has no field for and the importer reads back; then the character
// node, which holds the roots and stands the figure on the ground. The
// extras are a flat number: assimp 5.2.5 stops on a node's extras that hold
// an object or an array when it converts the model to another format.
static void skeleton_write(const Character *c, GltfAsset *asset, const std::vector<DQuat> &rest,
                           const Placement &place)
{
    const Skeleton *skel = c->sktr->skel;
    for (int32_t i = 0; i < skel->LimbCount; i++) {
        DVec3 t = dvec3_scale(dskel_joint_offset(skel->LimbList, i), place.scale);
        DQuat r = node_rotation(skel, i, place, rest[i]);
        int32_t length = skel->LimbList[i].Length; // a copy: the limb is packed
        json node = {{"name", "limb " + std::to_string(i)},
                     {"translation", {t.x, t.y, t.z}},
                     {"rotation", {r.x, r.y, r.z, r.w}},
                     {"extras", {{GLTF_EXTRAS_LENGTH, length}}}};
        asset->doc["nodes"].push_back(node);
    }
    json roots = json::array();
    for (int32_t i = 0; i < skel->LimbCount; i++) {
        int parent = skel->LimbList[i].Parent;
        if (parent < 0) roots.push_back(i);
        else asset->doc["nodes"][parent]["children"].push_back(i);
    }
    json character = {{"name", "character"}};
    if (place.origin.y != 0) character["translation"] = {place.origin.x, place.origin.y, place.origin.z};
    if (!roots.empty()) character["children"] = roots;
    asset->doc["nodes"].push_back(character);
}

// ---- the animations

// The motions in the viewer's list order, starting at the one named first
// ("root": the first of the list) and wrapping round; false when first
// names no motion.
static bool motions_ordered(const Motn *head, const char *first, std::vector<const Motn *> *motions)
{
    motions->clear();
    if (!head) return true;
    const Motn *start = head->next;
    if (first && strcmp(first, "root") != 0) {
        start = motn_lookup(head, first);
        if (!start) return false;
    }
    for (const Motn *m = start; m; m = m->next) motions->push_back(m);
    for (const Motn *m = head->next; m != start; m = m->next) motions->push_back(m);
    return true;
}

// One animation per motion that can drive the skeleton: per limb a rotation
// channel with one key per pose and a last key that closes the cycle at
// pose 0, then translation and scale channels with the same keys that hold
// the joint where it is (the limbs only turn; a converter that writes a
// joint's turn, move and scale as one matrix per key drops an animation
// without them).
static void animations_write(const Character *c, const GltfOptions *options, GltfAsset *asset,
                             const std::vector<const Motn *> &motions, const std::vector<DQuat> &rest,
                             const Placement &place)
{
    const Skeleton *skel = c->sktr->skel;
    if (skel->LimbCount == 0) return;
    for (const Motn *m : motions) {
        int32_t poses = m->motn.PoseCount, limbs = m->motn.LimbCount;
        if (poses <= 0) {
            asset_warn(asset, "motion %.77s has no poses and is not exported", m->motn.Name);
            continue;
        }
        if (limbs < skel->LimbCount) {
            asset_warn(asset, "motion %.77s has %d limbs, fewer than the skeleton's %d, and is not exported",
                       m->motn.Name, limbs, skel->LimbCount);
            continue;
        }
        std::vector<float> times;
        for (int32_t k = 0; k <= poses; k++) times.push_back((float)k * (float)options->pose_seconds);
        int input = bin_accessor_bounded(asset, times, 0, "SCALAR", 1);
        json channels = json::array(), samplers = json::array();
        size_t plane = (size_t)limbs * poses;
        for (int32_t i = 0; i < skel->LimbCount; i++) {
            std::vector<float> keys;
            DQuat previous = {0, 0, 0, 1};
            for (int32_t k = 0; k <= poses; k++) {
                size_t at = (size_t)i * poses + (size_t)(k % poses);
                DQuat pose = dskel_angle_rotation(m->AngleList[at], m->AngleList[plane + at],
                                                  m->AngleList[2 * plane + at]);
                DQuat q = node_rotation(skel, i, place, dquat_mul(rest[i], pose));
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
        // One scale for every joint and key: one accessor.
        std::vector<float> ones(3 * (size_t)(poses + 1), 1.0f);
        int unit_scale = bin_accessor(asset, ones, 0, GL_FLOAT_COMPONENT, "VEC3", 3);
        for (int32_t i = 0; i < skel->LimbCount; i++) {
            DVec3 t = dvec3_scale(dskel_joint_offset(skel->LimbList, i), place.scale);
            std::vector<float> keys;
            for (int32_t k = 0; k <= poses; k++) keys.insert(keys.end(), {(float)t.x, (float)t.y, (float)t.z});
            int output = bin_accessor(asset, keys, 0, GL_FLOAT_COMPONENT, "VEC3", 3);
            samplers.push_back({{"input", input}, {"output", output}, {"interpolation", "LINEAR"}});
            channels.push_back(
                {{"sampler", (int)samplers.size() - 1}, {"target", {{"node", i}, {"path", "translation"}}}});
            samplers.push_back({{"input", input}, {"output", unit_scale}, {"interpolation", "LINEAR"}});
            channels.push_back({{"sampler", (int)samplers.size() - 1}, {"target", {{"node", i}, {"path", "scale"}}}});
        }
        std::string name(m->motn.Name, strnlen(m->motn.Name, sizeof m->motn.Name));
        asset->doc["animations"].push_back({{"name", name}, {"channels", channels}, {"samplers", samplers}});
        asset->animation_count++;
    }
}

bool gltf_build(const Character *c, const GltfOptions *options, GltfAsset *asset, Refusal *error)
{
    asset->doc = {{"asset", {{"version", "2.0"}, {"generator", "talvo_export"}}}};
    asset->bin.clear();
    asset->images.clear();
    asset->warnings.clear();
    asset->vertex_count = asset->triangle_count = asset->line_count = asset->animation_count = 0;
    std::vector<const Motn *> motions;
    if (!motions_ordered(c->motions, options->first_motion, &motions)) {
        *error = Refusal{"", std::string("no motion named ") + options->first_motion +
                                   " (-m root exports them in list order)"};
        return false;
    }

    int32_t limb_count = c->sktr->skel->LimbCount;
    int character_node = limb_count;
    const Skeleton *skel = c->sktr->skel;
    std::vector<DQuat> rest;
    for (int32_t i = 0; i < limb_count; i++) rest.push_back(dskel_rest_rotation(skel->LimbList[i]));

    MeshBuild mesh;
    mesh.character = c;
    mesh.frames.resize(limb_count);
    dskel_rest_frames(skel->LimbList, limb_count, mesh.frames.data());
    mesh.skipped_lines = 0;
    mesh.lowest = HUGE_VAL;
    mesh_collect(&mesh, asset);
    // On the ground: the lowest vertex at height 0, by the root node's move.
    Placement place = {gltf_axis_turn_quat(), options->scale, DVec3{0, 0, 0}};
    if (options->origin == GLTF_ORIGIN_GROUND && mesh.lowest != HUGE_VAL) place.origin.y = -mesh.lowest * options->scale;

    skeleton_write(c, asset, rest, place);
    MaterialTable materials = {c, options->unlit, {}};
    json scene_nodes = {character_node};
    for (int node : mesh_write(&mesh, asset, &materials, place)) scene_nodes.push_back(node);
    lines_write(&mesh, asset, &materials, place);
    asset->doc["scenes"] = {{{"nodes", scene_nodes}}};
    asset->doc["scene"] = 0;
    animations_write(c, options, asset, motions, rest, place);
    return true;
}


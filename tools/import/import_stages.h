// The importer's stages and the records they pass along: the model as read
// (model_read.cpp), its textures (texture.cpp), the skeleton (skeleton.cpp),
// the mesh (mesh.cpp) and the motions (motion.cpp), run in that order by
// import_gltf (import_stages.cpp).
//
// A model the importer cannot take ends in import_fail, which unwinds to the
// entry point with the message for the user; nothing is written then.
#pragma once

#include <stdint.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#define TINYGLTF_NO_INCLUDE_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#include <tiny_gltf.h>

#include "rig/angle_fit.h"
#include "rig/dmath.h"
#include "rig/dskel.h"
#include "tools/gltf/face_record.h"
#include "tools/import/gltf_import.h"
#include "tools/import/oklab.h"

// Ends the import with what is wrong with the model (printf's format); the
// entry point names the model's file.
[[noreturn]] void import_fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Reads the whole file when it is a regular file of at most 1 GiB; else
// false and *why, the rest of a sentence naming the file ("is not a regular
// file").
bool file_read_regular(const std::string &path, std::vector<uint8_t> *out, std::string *why);

// ---------------------------------------------------------------------------
// The model as read: every index and every byte range is checked before use.

struct Model {
    tinygltf::Model g;
    std::vector<int> parent; // of every node, -1 for a scene root
};

// The file a relative URI of the model names (percent escapes decoded).
std::string uri_path(const std::string &base_dir, const std::string &uri);

// Reads a .glb or a .gltf's JSON text with its buffers and images, refuses
// the extensions it needs and cannot read, and checks the node tree.
void model_load(const uint8_t *data, size_t size, const std::string &base_dir, const ImportOptions &options,
                Model *model);
// What the glTF library refuses in a compressed model, given a stand-in in
// the document before the library reads it (compressed_decode replaces
// both): EXT_meshopt_compression's fallback buffers, which hold nothing and
// name no file, one byte each; the indices accessor of a Draco primitive,
// which has no view, the compressed view. binary: the document of a .glb,
// whose first buffer is its BIN chunk. False when nothing was given one (or
// this build decodes neither).
bool compressed_stand_ins_fill(nlohmann::json *doc, bool binary);
// Decodes the views compressed with EXT_meshopt_compression and the
// primitives compressed with KHR_draco_mesh_compression (those this build
// reads) into the model as read: their bytes in a buffer of their own, the
// views and accessors naming them, the extensions taken off.
void compressed_decode(tinygltf::Model *g);
// One accessor's elements as doubles (normalised integers as their
// fractions), components per element in *width; what names it in messages.
std::vector<double> accessor_read(const Model &model, int index, const char *what, int *width);
// The same, refused unless it has width components an element.
std::vector<double> accessor_read_as(const Model &model, int index, const char *what, int width);

// A node's transform in its parent's frame, with the pose of an animation
// (when given) in place of its stored translation, rotation and scale.
struct NodePose {
    DVec3 t;
    DQuat r;
    DVec3 s;
    bool has_matrix;
    DMat4 matrix;
};

NodePose node_rest(const tinygltf::Node &n, int index);
// World matrices of every node for these node poses.
std::vector<DMat4> world_matrices(const Model &model, const std::vector<NodePose> &poses);
// The node at the top of every node's tree.
std::vector<int> tree_roots(const Model &model);

// The image decoder given to the glTF library: PNG and JPEG, sized before
// their pixels are allocated; user points to the largest side allowed.
bool image_load(tinygltf::Image *image, const int index, std::string *err, std::string *warn, int req_width,
                int req_height, const unsigned char *bytes, int size, void *user);

// ---------------------------------------------------------------------------
// The import's own records.

struct GltfVertex {
    int shape_vertex;
    int skin;      // merged skin whose joints move it, or -1 for a mesh node under a joint
    int node;      // that mesh node (skin -1)
    DVec3 bind;    // glTF position: in the skin's bind space, or in the mesh node's frame
    int joints[8]; // the skin's own joint numbers
    double weights[8];
    int influences;
};

struct Corner {
    int vertex;
    TexCoord uv;
    bool operator==(const Corner &o) const { return vertex == o.vertex && uv.u == o.uv.u && uv.v == o.uv.v; }
};

// One skin of the skeleton: its joints among the skeleton's and its own
// inverse bind matrices, and the step from its bind space into the one the
// skeleton's vertices are placed in.
struct SkinPart {
    int index;                        // in the glTF's skins
    std::vector<int> joint;           // skin joint -> skeleton joint
    std::vector<DMat4> inverse_binds; // per skin joint, as the glTF gives them
    DMat4 to_common;
};

struct Importer {
    const Model *model;
    const ImportOptions *options;
    ImportResult *result;
    int skin_index;                   // the skin of the first skinned mesh node, -1 for a model without skins
    bool static_model = false;        // no skin, and no animation moves a node of its meshes
    std::vector<char> rigid_joint;    // per node: a joint of its own, not a skin's, followed by its mesh
    std::vector<SkinPart> skins;      // every skin on the same joint hierarchy, that one first
    std::vector<int> skin_part_of;    // glTF skin -> skins entry, -1 for a skin of another hierarchy
    std::vector<int> joints;          // skeleton joint -> node, in node order
    std::vector<int> joint_of_node;   // -1 for a node that is no joint
    std::vector<int> joint_parent;    // per skeleton joint: the nearest ancestor that is a joint, or -1
    std::vector<DMat4> inverse_binds; // per skeleton joint, in the common bind space
    std::vector<int> limb_of_joint;
    std::vector<int> joint_of_limb; // -1 for the added root
    std::vector<int> limb_parent;
    DMat4 skeleton_place;       // where the bind space sits in the glTF world
    DMat4 to_model, from_model; // glTF world <-> model units, z up
    std::vector<GltfVertex> vertices;
    std::map<std::tuple<int32_t, int32_t, int32_t, int>, int> shape_vertex_of;
    // The viewer's rest frames, as written (quantised).
    std::vector<DQuat> rest_rotation; // T_i, model space
    std::vector<DVec3> rest_start;    // S_i
    std::vector<DQuat> rest_local;    // R_i
    std::vector<NodePose> node_rest;
    std::map<std::pair<int, uint64_t>, int> texture_of; // (image, colour factor key) -> texture
    std::vector<bool> colour_texture;                   // per texture: made from a material's colour alone
    std::unordered_map<uint32_t, uint8_t> palette_of;   // 24-bit colour -> its nearest palette index, once found
    std::set<int> repeated_images;                      // images whose texture coordinates leave 0 to 1
    // The palette's colours (0 to 254) in OKLab and in linear light, and
    // every byte's linear value, made on first use.
    struct ColourSpaces {
        bool ready = false;
        double linear_of_byte[256];
        Lab palette_lab[255];
        double palette_linear[255][3];
    } colours;
};

// The skeleton: every skin on the hierarchy of the first skinned mesh
// node's skin, its joints, their limbs in parent-first order, and where the
// bind space sits in model units.
void skeleton_read(Importer *im);
// The limbs' rest frames as angle bytes, offsets and lengths (after the mesh:
// an end limb reaches its farthest vertex).
void skeleton_build(Importer *im);
// A joint's skinning transform in model space for these node world matrices:
// rest position to posed position.
DMat4 joint_skinning(const Importer *im, const std::vector<DMat4> &world, int joint);

// Where a material's faces take their texture coordinates: the set, and the
// affine transform applied to them (KHR_texture_transform; the identity
// without it), u' = m[0] u + m[1] v + m[2], v' = m[3] u + m[4] v + m[5].
struct TexCoordSource {
    int set = 0;
    double m[6] = {1, 0, 0, 0, 1, 0};
};

// The texture of a material for triangle faces (-1 for none) and where its
// texture coordinates come from, made on first use.
int material_texture(Importer *im, int material, TexCoordSource *source);
// Notes the image of the primitive's material as repeated when its texture
// coordinates (transformed) leave 0 to 1.
void texture_repeat_find(Importer *im, const tinygltf::Primitive &prim, const std::string &where);
// Whether the material has a base colour texture.
bool material_has_image(const tinygltf::Model &g, int material);
// The palette texture of a face coloured by its vertices (COLOR_0, linear
// RGB), times the material's colour factor: one per palette colour.
int vertex_colour_texture(Importer *im, int material, const double *rgb);
// The nearest palette colour (0 to 254) of a 24-bit colour in OKLab, found
// once a colour; *distance, when given, its OKLab distance (0 for a
// palette colour).
uint8_t palette_nearest(Importer *im, uint8_t r, uint8_t g, uint8_t b, double *distance);
// An image's palette indices (255 where opaque is false): each texel's
// nearest colour, or the error diffused over its neighbours when that
// brings the colour seen over 3 x 3 texels nearer.
struct PaletteFit {
    std::vector<uint8_t> index;
    bool dithered = false;
    double seen_error = 0;         // mean OKLab distance of the 3 x 3 means, as chosen
    double seen_error_nearest = 0; // the same for the nearest colours alone
};
// A palette colour (0 to 254) in OKLab.
Lab palette_lab(Importer *im, uint8_t index);
void palette_fit(Importer *im, const std::vector<uint8_t> &rgb, const std::vector<char> &opaque, int w, int h,
                 PaletteFit *fit);
// A texture coordinate in texels, clamped to 16 bits (and *clamped set).
int16_t texel_coord(double value, int size, bool *clamped);

// A triangle as drawn: its corners, texture, and whether it is part of a fan.
struct Tri {
    Corner c[3];
    int texture;
    bool fan;
};

// The exporter's face record (tools/gltf/face_record.h), read in
// face_record.cpp: one entry a face of the shape, in the order of the
// primitive's triangles.
enum RecordState { RECORD_NONE, RECORD_OK, RECORD_BAD };
// Where a recorded face goes: its kind and number, and its first triangle.
struct FacePlace {
    bool quad;
    int32_t number;
    size_t tri;
};

// The record a primitive carries in its extras, read against its triangles
// (the pair of each quad sharing its diagonal): RECORD_NONE when it has none,
// RECORD_BAD with *why when it does not fit them.
RecordState face_record_read(const tinygltf::Primitive &prim, const std::vector<std::array<size_t, 3>> &tris,
                             std::vector<GltfFace> *faces, std::string *why);
// The faces of every primitive's record, in the order of tris (the
// triangles of those primitives, with their textures), put in the shape's
// order: triangles, then quads, by number. False, with *why, when a number
// comes twice, a quad's triangles differ in texture, or the faces and the
// triangles do not match.
bool face_record_order(const std::vector<GltfFace> &faces, const std::vector<Tri> &tris,
                       std::vector<FacePlace> *places, std::string *why);

// The shape and the skin: every mesh node of the skeleton.
void mesh_read(Importer *im);

// The report's lines on node scales and on what is not imported.
void model_notes(Importer *im);

// The skeleton file's stored pose and one motion per animation.
void motions_build(Importer *im);

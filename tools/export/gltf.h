// glTF 2.0 export of a loaded character: the mesh in its rest pose, skinned
// to the skeleton's node hierarchy, one animation per motion, and the
// textures as PNG images.
//
// Scene layout: the limbs are nodes 0 to LimbCount - 1 (a limb's node is a
// child of its parent limb's node); node LimbCount, "character", holds the
// root limbs, moved up so that the figure stands on the ground (or not at
// all, with the model's own origin); the skinned mesh comes next, a node
// per material at the scene's root without a transform of its own, each
// with a skin of the joints its vertices are bound to; then one node per
// limb that has lines, a child of that limb's node.
// The mesh's positions and the inverse bind matrices are in glTF's space
// (y up), where the scene shows the figure at rest. Each limb's node
// carries the limb's rest rotation (a root limb's also turns the model's z
// up to glTF's y up), its joint's place in its parent's frame, and in
// "extras": {"talvo_length": N} the limb's length in model units. An
// animation key carries rest x pose, the rotation the viewer composes for
// that limb (a root's turned as its rest is); each joint also has
// translation and scale channels that hold it in place.
//
// Faces: a triangle is one glTF triangle, a quad (a, b, c, d) the two
// triangles (a, b, c) and (a, c, d). Each primitive of the skinned mesh that
// holds faces names them in the face record of tools/gltf/face_record.h,
// "extras": {"talvo_faces": "t0-11 q0-69 q75"}; the importer puts each face
// back at its number with its first corner.
//
// Lines: a line whose two ends are bound to one limb goes into a line
// primitive of that limb's own mesh, in the limb's frame, so that it moves
// with the limb's node in every consumer (some draw line primitives of a
// skinned mesh without skinning them). A line that joins two limbs stretches
// between them as in the viewer: it becomes a thin skinned strip of two
// crossed ribbons, each end bound to its own limb.
//
// Lengths are model units times the scale, in metres: the demo figure's
// model units are millimetres. The defaults, the scale's range, the axis turn
// and the extras' keys are the project's conventions (tools/gltf/conventions.h).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/character.h"
#include "tools/gltf/conventions.h"
#include "tools/kit/refusal.h"

// Where the model's origin goes in glTF's scene.
enum GltfOrigin {
    GLTF_ORIGIN_GROUND, // the figure stands on the ground: its lowest rest-pose point at height 0
    GLTF_ORIGIN_MODEL,  // the model's own origin (the root limbs' joint: the demo's hips) at glTF's origin
};

struct GltfOptions {
    double pose_seconds;      // time from one pose to the next
    double scale;             // metres per model unit
    bool unlit;               // materials with KHR_materials_unlit: flat colours as in the viewer
    const char *first_motion; // the motion whose animation comes first; "root": the first of the list
    GltfOrigin origin = GLTF_ORIGIN_GROUND;
};

struct GltfAsset {
    nlohmann::json doc;               // the document; buffer and images placed by gltf_write or gltf_glb
    std::vector<uint8_t> bin;         // geometry, skin and animation data
    std::vector<std::vector<uint8_t>> images; // PNG files, one per entry of doc["images"]
    std::vector<std::string> warnings; // what was left out and why, one line each for the user
    int32_t vertex_count;             // glTF vertices over all primitives
    int32_t triangle_count;
    int32_t line_count;
    int32_t animation_count;
};

// The exporter's refusals are the kit's record: the file at fault (empty:
// the character itself) and what is wrong.

// The functions below keep no state between calls and touch nothing but
// their arguments: threads may export characters of their own at once.

// Builds the document from a character loaded by character_load (the shape
// still in its rest pose). The animations come in the viewer's list order,
// starting at first_motion and wrapping round, so that they come in the
// order the viewer's next-motion key shows them. The motions it cannot
// export and the faces that name a vertex outside the shape go into
// asset->warnings. False, with the error, when first_motion names no motion.
bool gltf_build(const Character *character, const GltfOptions *options, GltfAsset *asset, Refusal *error);
// Writes the asset: path ending in .glb gives one binary file; .gltf gives
// the document with its .bin and PNG files beside it. Every file is written
// under a temporary name and renamed once all are written: false, with the
// error and nothing left behind, on any other extension or a file that
// cannot be written.
bool gltf_write(GltfAsset *asset, const char *path, Refusal *error);
// The asset as the bytes of a .glb file, in memory.
void gltf_glb(GltfAsset *asset, std::vector<uint8_t> *glb);
// gltf_build, then gltf_write: the whole export of a loaded character.
bool gltf_export(const Character *character, const GltfOptions *options, const char *path, GltfAsset *asset,
                 Refusal *error);
// The whole export of the description at bed_path, for a program that
// exports many characters (on threads of its own, if it likes) and goes on
// after a damaged one: loaded with character_try_load, built, then written
// to path (.glb or .gltf) or, with path null, into *glb as a .glb's bytes.
// A null first_motion takes the viewer's default for the description. False
// with the error when it fails: for a character that does not load, file is
// the description and text the reader's fatal report as the viewer prints
// it; for the others, as gltf_build and gltf_write give them, file the
// description when they name none.
bool gltf_export_bed(const char *bed_path, const GltfOptions *options, const char *path, std::vector<uint8_t> *glb,
                     Refusal *error);

// Appends data to the asset's buffer as a new buffer view (on a 4-byte
// boundary) and returns its index; target 0 leaves it without a target.
int gltf_bin_view(GltfAsset *asset, const void *data, size_t size, int target);

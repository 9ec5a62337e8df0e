// glTF 2.0 export of a loaded character: the mesh in its rest pose, skinned
// to the skeleton's node hierarchy, one animation per motion, and the
// textures as PNG images.
//
// Scene layout: the limbs are nodes 0 to LimbCount - 1 (a limb's node is a
// child of its parent limb's node); node LimbCount, "character", holds the
// root limbs and turns the model's z-up into glTF's y-up; the skinned mesh
// comes next, a node per material at the scene's root without a transform of
// its own, each with a skin of the joints its vertices are bound to; then
// one node per limb that has lines, a child of that limb's node.
// Each limb's node carries the limb's rest rotation, and an animation key
// carries rest x pose, the rotation the viewer composes for that limb.
//
// Lines: a line whose two ends are bound to one limb goes into a line
// primitive of that limb's own mesh, in the limb's frame, so that it moves
// with the limb's node in every consumer (some draw line primitives of a
// skinned mesh without skinning them). A line that joins two limbs stretches
// between them as in the viewer: it becomes a thin skinned strip of two
// crossed ribbons, each end bound to its own limb.
//
// Lengths are model units times the scale, in metres: the demo figure's
// model units are millimetres.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/character.h"

struct GltfOptions {
    float pose_seconds;       // time from one pose to the next
    double scale;             // metres per model unit
    bool unlit;               // materials with KHR_materials_unlit: flat colours as in the viewer
    const char *first_motion; // the motion whose animation comes first; "root": the first of the list
};

// Seconds between poses that match the viewer's default of 5 slerp steps
// per pose at 30 steps a second.
constexpr float GLTF_POSE_SECONDS = 5.0f / 30.0f;
// Metres per model unit unless told otherwise: the characters' units are
// millimetres, so the demo figure (1,773 units tall) stands 1.773 m tall.
constexpr double GLTF_DEFAULT_SCALE = 0.001;
// The range --scale accepts.
constexpr double GLTF_SCALE_MIN = 1e-9, GLTF_SCALE_MAX = 1e9;
// Width of the ribbons that carry a line joining two limbs, in model units.
constexpr double GLTF_RIBBON_WIDTH = 2.0;

struct GltfAsset {
    nlohmann::json doc;               // the document; buffer and images placed by gltf_write
    std::vector<uint8_t> bin;         // geometry, skin and animation data
    std::vector<std::vector<uint8_t>> images; // PNG files, one per entry of doc["images"]
    int32_t vertex_count;             // glTF vertices over all primitives
    int32_t triangle_count;
    int32_t line_count;
    int32_t animation_count;
};

// Builds the document from a character loaded by character_load (the shape
// still in its rest pose). The animations come in the viewer's list order,
// starting at first_motion and wrapping round, so that they come in the
// order the viewer's next-motion key shows them. Warns about motions it
// cannot export and faces that name a vertex outside the shape; fatal when
// first_motion names no motion.
void gltf_build(const Character *character, const GltfOptions *options, GltfAsset *asset);
// Writes the asset: path ending in .glb gives one binary file; .gltf gives
// the document with its .bin and PNG files beside it. Fatal on any other
// extension or a file that cannot be written.
void gltf_write(GltfAsset *asset, const char *path);

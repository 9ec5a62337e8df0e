// glTF 2.0 export of a loaded character: the mesh in its rest pose, skinned
// to the skeleton's node hierarchy, one animation per motion, and the
// textures as PNG images.
//
// Scene layout: the limbs are nodes 0 to LimbCount - 1 (a limb's node is a
// child of its parent limb's node); node LimbCount, "character", holds the
// root limbs and turns the model's z-up into glTF's y-up; the skinned mesh
// node comes last, at the scene's root, without a transform of its own.
// Each limb's node carries the limb's rest rotation, and an animation key
// carries rest x pose, the rotation the viewer composes for that limb.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/character.h"

struct GltfOptions {
    float pose_seconds; // time from one pose to the next
};

// Seconds between poses that match the viewer's default of 5 slerp steps
// per pose at 30 steps a second.
constexpr float GLTF_POSE_SECONDS = 5.0f / 30.0f;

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
// still in its rest pose). Warns about motions it cannot export and faces
// that name a vertex outside the shape.
void gltf_build(const Character *character, const GltfOptions *options, GltfAsset *asset);
// Writes the asset: path ending in .glb gives one binary file; .gltf gives
// the document with its .bin and PNG files beside it. Fatal on any other
// extension or a file that cannot be written.
void gltf_write(GltfAsset *asset, const char *path);

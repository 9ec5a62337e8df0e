// glTF 2.0 import: a model becomes the records of a character (shape,
// skeleton, skin, motions), ready for the file writer.
//
// The skeleton is every skin on the node tree of the first skinned mesh
// node's skin, one joint per node; every mesh node skinned by one of them,
// and every mesh node without a skin that is a joint or lies under one
// (following it rigidly), makes up the shape. A model without skins has a
// joint for every node that holds or leads to a mesh, and a static one (no
// node of its meshes animated) one limb. The vertices are placed in the
// bind pose (the inverse bind matrices), turned from glTF's y-up into the
// model's z-up and divided by the scale, then rounded to integer model
// units. Each joint becomes a limb, parents first; a vertex follows the
// joint with its largest weight. The exporter's crossed ribbons for a line
// joining two limbs become that line again. Each animation is sampled every
// pose_seconds into one pose of three angle bytes per limb. What does not
// survive exactly (weights over several joints, angle bytes, integer units,
// the palette) is measured and kept in the report.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "iff/limits.h"
#include "tools/gltf/conventions.h"
#include "tools/kit/refusal.h"
#include "write/iffwrite.h"

// The format's limits are iff/limits.h's; the face lists, bounded only by
// their chunks' 32-bit sizes, are bounded here by as many faces as lines.
constexpr int IMPORT_MAX_FACES = 1 << 26;
// Largest image side converted to a texture (the viewer pads sides to powers
// of two; larger images are refused rather than decoded).
constexpr int IMPORT_MAX_IMAGE_SIDE = 4096;

struct ImportOptions {
    double scale = GLTF_DEFAULT_SCALE;       // glTF units per model unit
    double pose_seconds = GLTF_POSE_SECONDS; // sampling interval of the animations
    bool allow_files = true;                   // buffers and images may be files beside the model
    // Vertex x pose evaluations spent on measuring the error; past it the
    // measurement stops (and says so). Negative: no limit.
    long measure_budget = -1;
    // Work on the animations (nodes and limbs solved, summed over every
    // pose) past which the model is refused. Negative: no limit.
    long animation_budget = -1;
    int max_image_side = IMPORT_MAX_IMAGE_SIDE;
};

struct ImportReport {
    int gltf_vertices = 0;       // vertices of the skinned primitives
    int shared_weights = 0;      // vertices with weight on more than one joint
    double dropped_weight = 0;   // the largest weight not on the vertex's limb
    double rest_angle_error = 0; // degrees: largest rest rotation quantisation error
    double pose_angle_error = 0; // degrees: largest pose rotation quantisation error
    std::string pose_angle_where;
    double vertex_error = 0; // model units: largest distance of a posed vertex from the glTF's skinning
    std::string vertex_error_where;
    double figure_size = 0;            // model units: largest extent of the vertex bounds
    bool measured_all = true;          // false when the measure budget ran out
    int skins = 0;                     // skins of the skeleton, merged into one
    int skinned_nodes = 0;             // mesh nodes skinned by them
    int rigid_nodes = 0;               // mesh nodes without a skin under a joint, following it rigidly
    bool static_model = false;         // no skin and nothing animated: one limb holds the meshes
    int quads_merged = 0;              // triangle pairs written as one quad
    int quads_turned = 0;              // of them, stored from their second corner so the viewer's split is theirs
    bool faces_recorded = false;       // the faces put in the places the exporter's record gives them
    int ribbon_lines = 0;              // pairs of crossed ribbons written as the line they stand for
    int points_dropped = 0;            // point primitives, which the format cannot hold
    int texcoords_clamped = 0;         // corners whose texel lay outside the 16-bit range
    int faces_unmapped = 0;            // textured faces past the maps' 16-bit face numbers, drawn untextured
    int texel_colours_moved = 0;       // texels whose colour is not a palette colour
    double texel_colour_distance = 0;  // the largest distance moved (OKLab)
    long texel_colour_texels = 0;      // opaque texels converted
    double texel_colour_error = 0;     // the sum of their distances (OKLab)
    int textures_fitted = 0;           // images converted
    int textures_dithered = 0;         // of them, those whose texels carry their error on
    double seen_error_sum = 0;         // their mean OKLab error seen over 3 x 3 texels, summed
    double seen_error_nearest_sum = 0; // the same for the nearest colours alone
    int texels_transparent = 0;        // texels with alpha below one half, now index 255
    int colour_textures = 0;           // textures made from untextured materials' colours
    int vertex_coloured_faces = 0;     // faces coloured by their vertices' COLOR_0
    int vertex_colour_textures = 0;    // the palette textures made for them
    double vertex_colour_distance = 0; // the largest distance of a face's colour from its palette colour (OKLab)
    int vertex_colours_ignored = 0;    // primitives whose COLOR_0 a textured material hides
    bool synthetic_root = false;       // a limb at the origin was added above the skin's roots
    int motions = 0, poses = 0;
    std::vector<std::string> notes; // further things not imported
};

struct ImportResult {
    ShapeRecords shape;
    std::vector<Limb> limbs;
    std::vector<int16_t> skin;         // limb of every vertex
    std::vector<MotionRecord> motions; // in file order: the viewer lists the last one first
    ImportReport report;
};

// Why a model was not imported or a character not written is the kit's
// refusal: the file at fault (the model, a file beside it, or an output) and
// what is wrong with it (e.g. "the model has no skin: ...").

// Imports the model held in data (a .glb, or a .gltf's JSON text). base_dir
// is the folder against which the model's relative file names are resolved;
// name is the model's file as messages name it. False, with *failure filled,
// for a model it cannot import.
bool import_gltf(const uint8_t *data, size_t size, const std::string &base_dir, const char *name,
                 const ImportOptions &options, ImportResult *result, Refusal *failure);
// Reads the model file (only a regular file) and imports it.
bool import_gltf_file(const char *path, const ImportOptions &options, ImportResult *result, Refusal *failure);
// Writes name.bed and name_real.iff, name_skin.iff, name_skel.iff,
// name_motn.iff beside it, making the folder when it is missing: each to a
// temporary name first, renamed once all are written, so that a failure
// leaves nothing half-written (and no folder it made).
bool import_write(const ImportResult &result, const char *bed_path, Refusal *failure);
// The summary and what was approximated, for the user.
void import_report_print(const ImportResult &result, const char *bed_path, FILE *out);

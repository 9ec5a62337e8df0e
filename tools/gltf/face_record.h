// The face record: which of the shape's faces each primitive's triangles
// come from, which glTF has no field for. The exporter writes it in the
// primitive's "extras": {"talvo_faces": "t0-11 q0-69 q75"}; the importer
// reads it back to give the shape its faces in their own order and with
// their first corners (the viewer's pictures depend on both: it joins runs
// of quads into strips, and of faces at one depth the first drawn shows).
//
// The grammar (ABNF):
//   record = [run *(" " run)]      ; runs apart by single spaces, none at the ends
//   run    = kind number ["-" number] ; the faces first to last, last >= first
//   kind   = "t" / "q"             ; the shape's triangles, its quads
//   number = 1*DIGIT               ; a face number, below the reader's limit
// Runs name the faces in the order of the primitive's triangles: a t face
// takes one triangle, a q face (a, b, c, d) the next two, (a, b, c) and
// (a, c, d). The encoder joins consecutive numbers of one kind into a run,
// so that the 50,000 quads of the stress character take a few hundred runs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct GltfFace {
    bool quad;      // a quad of the shape (two triangles), else a triangle
    int32_t number; // its number in the shape's list of its kind
};

// The record of faces, in their order.
std::string gltf_faces_encode(const std::vector<GltfFace> &faces);
// Reads a record against a primitive of triangle_count triangles; every face
// number must lie below number_limit. False with *why (what is wrong, for the
// importer's report) when the text does not follow the grammar or names
// other than exactly triangle_count triangles.
bool gltf_faces_parse(const std::string &text, size_t triangle_count, int32_t number_limit,
                      std::vector<GltfFace> *faces, std::string *why);

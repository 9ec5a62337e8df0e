// The skinned test model (tests/import/gltf_model.h) with the column's sides
// as a Draco mesh, encoded by Draco's own encoder, for the importer's tests
// and its fuzz seeds alike. Built only where Draco is installed.
#pragma once

#include "tests/import/gltf_model.h"

// The model of shape with its first primitive (the column's sides,
// untextured here) given as a Draco mesh of the same points and faces, in
// the order test_model_build writes them, without quantisation; the cap
// keeps accessors of its own. False where Draco's encoder refuses the mesh.
bool test_model_draco(const TestModel &tm, const TestModelShape &shape, GltfModel *out);

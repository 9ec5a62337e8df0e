// The project's glTF conventions: what talvo_export writes, what
// talvo_import reads back, and the defaults of the Blender add-on, whose
// conventions.py is written from this file when the project is built (the
// constants marked "add-on" below are read by that step: keep each on one
// line, "constexpr double NAME = value;").
#pragma once

#include <stdint.h>

#include "rig/dmath.h"

// ---- the scale: glTF units (metres) per model unit

// The default: the characters' units are millimetres, so the demo figure
// (1,773 units tall) stands 1.773 m tall, and a model exported and imported
// with the defaults comes back in its own units. (add-on)
constexpr double GLTF_DEFAULT_SCALE = 0.001;
// The one range every command accepts (talvo_export --scale, talvo_import
// --scale, the add-on's Scale). It is the exporter's, the widest the
// commands have offered: every scale a user has stored in a script or an
// add-on setting lies in it (the add-on offered 1e-6 to 1e6, the importer any
// factor above 0 up to 1e9, and below 1e-9 no model's 16-bit units can hold
// a figure of a millimetre), and at both ends a model unit times the scale
// stays a finite, normal float in the file. (add-on)
constexpr double GLTF_SCALE_MIN = 1e-9;
constexpr double GLTF_SCALE_MAX = 1e9; // (add-on)

// ---- time

// Seconds from one pose to the next: the viewer's 5 slerp steps per pose at
// 30 steps a second (the exporter's keys, the importer's sampling). (add-on)
constexpr double GLTF_POSE_SECONDS = 5.0 / 30.0;
// The range talvo_export -t takes: above 0, as every key of an animation
// needs a time of its own, from a microsecond up to an hour.
constexpr double GLTF_POSE_SECONDS_MIN = 1e-6;
constexpr double GLTF_POSE_SECONDS_MAX = 3600;

// ---- geometry

// Width of the two crossed ribbons that carry a line joining two limbs, in
// model units: the importer turns such a pair back into the line.
constexpr double GLTF_RIBBON_WIDTH = 2.0;

// The axis turn from the model's space (z up) to glTF's (y up): a quarter
// turn about x. Row r names glTF's axis r in the model's axes, so a model
// point p lies at GLTF_AXIS_TURN p in glTF (before the scale): glTF x =
// model x, glTF y = model z, glTF z = -model y. The quaternion and the
// matrices below are derived from this table and are exact (the matrices'
// entries are 0 and the scale's +-1 multiples).
constexpr int GLTF_AXIS_TURN[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};

// The turn as a unit quaternion (x, y, z, w): the root limbs' rotation in
// the exported file.
DQuat gltf_axis_turn_quat();
// The turn times scale, model space to glTF's (a DMat4 of rig/dmath.h).
DMat4 gltf_axis_turn_matrix(double scale);
// Its inverse for a scale s: glTF's space to the model's, divided by s.
DMat4 gltf_axis_unturn_matrix(double scale);

// ---- what the files hold beyond glTF: the keys of "extras"

// A joint node's limb length in model units: "extras": {"talvo_length": N}.
constexpr char GLTF_EXTRAS_LENGTH[] = "talvo_length";
// A primitive's face record, "extras": {"talvo_faces": "t0-11 q0-69"}: see
// tools/gltf/face_record.h.
constexpr char GLTF_EXTRAS_FACES[] = "talvo_faces";

// The skeleton's rules in double precision, for the tools: the angle bytes'
// rotation, every limb's rest rotation, and the placement of the limbs from
// the root outwards, exactly as the viewer's skeleton transform (lib/skel.h,
// in floats) makes them. The demo figure builds its mesh on these frames, the
// glTF exporter writes them as nodes and inverse bind matrices, the importer
// turns a model's joints back into limbs with them.
//
// A limb's frame: its rotation T (model space), its start S (the joint) and
// end E. A root limb starts and ends at the origin. Any other limb i has
//   T_i = T_parent turn_i,  S_i = E_parent + T_parent(Offset_i),
//   E_i = S_i + Length_i T_i(0, 1, 0),
// where turn_i is the limb's rotation within its parent's frame: its rest
// rotation (SkelAngle; the identity for a root), times its pose rotation in
// a posed skeleton.
#pragma once

#include <stdint.h>

#include "iff/skl.h"
#include "rig/dmath.h"

// Degrees in one angle byte: a byte counts 1/256 of a full turn.
constexpr double DSKEL_DEGREES_PER_BYTE = 360.0 / 256;

// The rotation of three angle bytes: about Y first, then X, then Z (qz qx qy).
DQuat dskel_angle_rotation(uint8_t x, uint8_t y, uint8_t z);
// The angle byte nearest to degrees, wrapped into 0 to 255.
uint8_t dskel_angle_byte(double degrees);

// The limb's rest rotation within its parent's frame: its SkelAngle's
// rotation, the identity for a root limb (whose SkelAngle the viewer never
// reads).
DQuat dskel_rest_rotation(const Limb &limb);

// Where limb i's joint lies in its parent's frame, relative to the parent's
// joint: the parent's length along its Y axis (a root ends where it starts),
// then the limb's offset; the origin for a root limb.
DVec3 dskel_joint_offset(const Limb *limbs, int32_t i);

struct DSkelFrame {
    DQuat rotation; // T: the limb's turn in model space
    DVec3 start;    // S: its joint
    DVec3 end;      // E: start plus length along T's Y axis
};

// Places limbs 0 to count - 1 in list order from each limb's turn within its
// parent's frame (turn[i], see above) into frames[0 to count - 1]. Every
// limb's parent must be -1 or an earlier limb, as the skeleton reader and
// skel_process ensure; a limb naming any other is placed as a root.
void dskel_place(const Limb *limbs, int32_t count, const DQuat *turn, DSkelFrame *frames);
// The rest pose: dskel_place with every limb's rest rotation.
void dskel_rest_frames(const Limb *limbs, int32_t count, DSkelFrame *frames);

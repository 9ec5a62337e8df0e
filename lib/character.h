// One character, loaded the way the viewer's start-up loads it.
//
// Every program that reads a character goes through character_load: the
// description, then the skin, the skeleton, the motions and the shape, in
// this order (so the first damaged file in that order is the one reported),
// then the slerp steps, the binding, the rest pose with the per-vertex
// cylinder coordinates, and the first deformation in the skeleton file's
// stored pose. Any failure is the failing module's fatal report.
#pragma once

#include "lib/bed.h"
#include "lib/motn.h"
#include "lib/real.h"
#include "lib/skel.h"
#include "lib/skin.h"

struct Character {
    Bed *bed;
    SkinTransform *sntr;
    SkelTransform *sktr;
    RealTransform *retr;
    Motn *motions; // head node of the motion list (its next is the first motion)
};

// Loads the description at path and everything it names; fatal (module
// character) if the record cannot be allocated.
Character *character_load(const char *path, int slerp_steps);
// The same start-up from records already in memory: the shape, skin and
// skeleton are taken over (released with the character), motions may be
// null for a character without a motion file. Fixtures and tools that build
// their records by hand go through the binding and rest pose the viewer runs.
Character *character_build(Real *real, Skin *skin, Skeleton *skel, Motn *motions, int slerp_steps);
// Binds the records: SlerpStepCount, skin_process, skel_process and the
// stored pose (skel_deform_from_angles).
void character_bind(Character *c, int slerp_steps);
void character_free(Character *c);

// One character loaded the way the viewer loads it: the description, the
// skin binding, the skeleton, the motions and the shape, bound to each other
// and prepared for deformation (rest pose and per-vertex coordinates).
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
    Motn *motions; // head node of the motion list
    RealTransform *retr;
};

// Loads the character named by the description at bed_path in the viewer's
// order (description, skin, skeleton, motions, shape), binds the skin and
// runs skel_process; every file's fatal report is the viewer's own.
Character character_load(const char *bed_path, int slerp_steps);

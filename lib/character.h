// One character, loaded the way the viewer's start-up loads it.
//
// Every program that reads a character goes through character_load: the
// description, then the skin, the skeleton, the motions and the shape, in
// this order (so the first damaged file in that order is the one reported),
// then the slerp steps, the binding, the rest pose with the per-vertex
// cylinder coordinates, and the first deformation in the skeleton file's
// stored pose. Any failure is the failing module's fatal report.
//
// A program that holds many characters loads each with character_try_load,
// which survives a bad one: the report comes back as text, and the failed
// load leaves nothing allocated behind. Loads on several threads at once
// are independent of one another.
#pragma once

#include <stddef.h>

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
    Motn *motions; // head node of the character's own motion list (its next is the first motion)
};

// Loads the description at path and everything it names; fatal (module
// character) if the record cannot be allocated.
Character *character_load(const char *path, int slerp_steps);
// character_load that returns null instead of ending the process: report
// then holds the fatal report as it would have been printed (both lines, or
// the chunk reader's line and chain), cut to report_size bytes, and every
// block and file the failed load took is released. On success report is
// empty. Safe to call from several threads at once.
Character *character_try_load(const char *path, int slerp_steps, char *report, size_t report_size);
// Binds the records: SlerpStepCount, skin_process, skel_process and the
// stored pose (skel_deform_from_angles).
void character_bind(Character *c, int slerp_steps);
// Releases the character and everything it owns, its motion list too.
void character_free(Character *c);

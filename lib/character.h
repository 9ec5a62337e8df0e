// One character, loaded the way the viewer's start-up loads it.
//
// Every program that reads a character goes through character_load: the
// description, then the skin, the skeleton, the motions and the shape, in
// this order (so the first damaged file in that order is the one reported),
// then the binding, the rest pose with the per-vertex cylinder coordinates,
// and the first deformation in the skeleton file's stored pose, into the
// character's own instance (pose). Any failure is the failing module's fatal
// report.
//
// The records loaded are never written afterwards: a program plays the
// character through instances (lib/pose.h), the character's own or ones it
// makes with pose_new, as many at once as it likes.
//
// A program that holds many characters loads each with character_try_load,
// which survives a bad one: the report comes back as text, and the failed
// load leaves nothing allocated behind. Loads on several threads at once
// are independent of one another.
#pragma once

#include <stddef.h>

#include "lib/bed.h"
#include "lib/motn.h"
#include "lib/pose.h"
#include "lib/real.h"
#include "lib/skel.h"
#include "lib/skin.h"

struct Character {
    Bed *bed;
    SkinTransform *sntr;
    SkelTransform *sktr;
    RealTransform *retr;
    Motn *motions; // head node of the character's own motion list (its next is the first motion)
    Pose *pose;    // the instance the load leaves in the stored pose, MOTN_SLERP_STEPS_DEFAULT steps
};

// Loads the description at path and everything it names; fatal (module
// character) if the record cannot be allocated.
Character *character_load(const char *path);
// character_load that returns null instead of ending the process: report
// then holds the fatal report as it would have been printed (both lines, or
// the chunk reader's line and chain), cut to report_size bytes, and every
// block and file the failed load took is released. On success report is
// empty. Safe to call from several threads at once.
Character *character_try_load(const char *path, char *report, size_t report_size);
// An instance of c in the skeleton file's stored pose (its first
// deformation made), no transition under way, slerp_steps steps from pose to
// pose. A character of a shape alone (a shape file's thumbnail) gets no limbs
// and the stored vertices; one of a skeleton alone no vertices and no
// deformation. Fatal (module pose) if a list cannot be allocated.
Pose *character_pose(const Character *c, int32_t slerp_steps);
// Binds the records (skin_process, skel_process) and makes the character's
// instance in the stored pose.
void character_bind(Character *c);
// Releases the character and everything it owns, its motion list too.
void character_free(Character *c);

// A synthetic character for the benchmarks: a tree of limbs with rest
// angles and offsets, every limb's vertices consecutive in the shape (as a
// modelled mesh has them), one motion of a few poses. Written with the
// format writer into a folder, and loaded the way the viewer loads one.
#pragma once

#include <string>

#include "lib/motn.h"
#include "lib/pose.h"
#include "lib/real.h"
#include "lib/skel.h"
#include "lib/skin.h"

struct BenchCharacter {
    SkinTransform *sntr;
    SkelTransform *sktr;
    Motn *motions; // the head node this load returned
    Motn *motion;  // a copy of its first motion, which a later load of a
                   // motion file would overwrite (the reader's static node)
    RealTransform *retr;
    Pose *pose; // the load's instance, in the stored pose, MOTN_SLERP_STEPS_DEFAULT steps
};

// Writes bench.bed and its four files into dir (created if missing) for a
// character of vertex_count vertices over limb_count limbs; returns the
// description's path. Ends the process if a file cannot be written.
std::string bench_character_write(const std::string &dir, int vertex_count, int limb_count);
// Loads the character of the description at bed_path as the viewer's start-up
// does: skin, skeleton, motions, shape, binding, rest pose, stored pose.
BenchCharacter bench_character_load(const char *bed_path);
// A folder under /tmp private to this process, ending in a slash.
const std::string &bench_dir();
// Hands add the characters a benchmark of the viewer's steps runs on, by
// label and description path: those TALVO_BENCH_DEMO ("demo") and
// TALVO_BENCH_STRESS ("stress") name, or where neither is set a synthetic
// one of 10000 vertices over 60 limbs ("synthetic10k").
void bench_characters(void (*add)(const std::string &label, const std::string &bed));

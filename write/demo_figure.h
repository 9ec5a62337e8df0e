// The demo character: a textured humanoid of 17 limbs with a few motions,
// built in memory and written as a description file and its four data files.
//
// The figure stands upright along +z with its hips at the origin and faces
// -y (towards the viewer of the default view). Its mesh is built around the
// limbs in the rest pose, one tube per limb, every vertex bound to the limb
// it was built around.
#pragma once

#include <string>
#include <vector>

#include "iff/limits.h"
#include "write/iffwrite.h"

// Limb numbers of the demo skeleton; parents come before their children.
enum DemoLimb {
    DEMO_HIPS,
    DEMO_SPINE,
    DEMO_CHEST,
    DEMO_NECK,
    DEMO_HEAD,
    DEMO_L_UPPER_ARM,
    DEMO_L_FOREARM,
    DEMO_L_HAND,
    DEMO_R_UPPER_ARM,
    DEMO_R_FOREARM,
    DEMO_R_HAND,
    DEMO_L_THIGH,
    DEMO_L_SHIN,
    DEMO_L_FOOT,
    DEMO_R_THIGH,
    DEMO_R_SHIN,
    DEMO_R_FOOT,
    DEMO_LIMB_COUNT
};

struct DemoCharacter {
    ShapeRecords real;
    std::vector<Limb> limbs;
    std::vector<int16_t> skin; // limb of every vertex
    std::vector<MotionRecord> motions;
    int drawn_vertices = 0;    // vertices named by faces; the rest are only deformed
};

// The demo figure. stress_triangles 0 gives the normal figure; a larger value
// gives the same figure tessellated to about that many triangles (a quad
// counts as two). Past what 16-bit face indices can name, the mesh is drawn
// at the finest tessellation that fits and further vertices, bound to the
// limbs but named by no face, bring the vertex count to about half the
// triangle count.
void demo_build(DemoCharacter *dc, int stress_triangles);

// The file names written into the folder, next to "kep.bed".
extern const char *const demo_real_name;
extern const char *const demo_skin_name;
extern const char *const demo_skel_name;
extern const char *const demo_motn_name;

// The five files of the character: the four data files and then kep.bed,
// by name (without a folder) and bytes.
const int DEMO_FILE_COUNT = 5;
void demo_files(const DemoCharacter &dc, std::string names[DEMO_FILE_COUNT], Bytes bytes[DEMO_FILE_COUNT]);
// Writes kep.bed and the four data files into dir (which must exist);
// false if a file cannot be written.
bool demo_write(const std::string &dir, const DemoCharacter &dc);

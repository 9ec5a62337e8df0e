// Seed corpora for the fuzz targets, written with the format writer:
//   fuzz_seeds OUTDIR
// writes OUTDIR/<target>/<name> for the targets bed, eor, skl, skn, mtn,
// startup, render, inspect, export and gallery. Each seed is a small valid file that reaches
// one more kind of chunk or record; the fuzzer mutates from there. Where the
// demo character's builder is part of the build, its files are seeds too.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fuzz/entry.h"
#include "write/iffwrite.h"
#ifdef FUZZ_SEEDS_DEMO
#include "write/demo_figure.h"
#endif

static std::string out_dir;

static void seed(const char *target, const std::string &name, const Bytes &bytes)
{
    std::string dir = out_dir + "/" + target;
    mkdir(out_dir.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    if (!write_bytes(dir + "/" + name, bytes)) {
        fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", dir.c_str(), name.c_str());
        exit(1);
    }
}

static Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

static Bytes bitmap(int width, int height)
{
    Bytes b((size_t)width * height);
    for (size_t i = 0; i < b.size(); i++) b[i] = (uint8_t)(i * 37 + 5);
    return b;
}

// Eight vertices around a three-limb chain, every kind of face and map, a
// TXMP of odd size and a TXMA.
static ShapeRecords character_shape()
{
    ShapeRecords r;
    r.name = "seedbody";
    r.vertices = {{0, 5, 2}, {2, 5, 0}, {0, 2, -2}, {1, 8, 1}, {0, 11, 2}, {-2, 10, 1}, {-1, 12, 0}, {1, 3, 3}};
    r.lines = {line_face(0, 1)};
    r.tris = {tris_face(0, 1, 2), tris_face(3, 4, 5)};
    r.quads = {quad_face(4, 5, 6, 7)};
    r.tris_maps = {tris_map(1, 0, {0, 0}, {2, 0}, {0, 4})};
    r.quad_maps = {quad_map(0, 1, {0, 0}, {1, 0}, {1, 1}, {0, 1})};
    r.textures = {{"skin3x5", 3, 5, bitmap(3, 5)}, {"face2x2", 2, 2, bitmap(2, 2), true}};
    return r;
}

static std::vector<Limb> character_limbs()
{
    Limb root = make_limb(-1, 0);
    limb_pose_angle(&root, 0, 16, 0);
    Limb upper = make_limb(0, 10);
    Limb lower = make_limb(1, 4, 1, 0, 0);
    limb_skel_angle(&lower, 0, 0, 64);
    limb_pose_angle(&lower, 8, 0, 200);
    return {root, upper, lower};
}

static const std::vector<int16_t> character_skin = {0, 0, 1, 1, 2, 2, 1, 0};

static std::vector<MotionRecord> character_motions()
{
    MotionRecord walk = motion_record("walk", 3, 4);
    for (int k = 0; k < 3; k++)
        for (int l = 0; l < 3; l++)
            for (int p = 0; p < 4; p++) motion_angle(walk, k, l, p) = (uint8_t)(k == 2 ? 32 * p : 7 * l + p);
    MotionRecord wave = motion_record("wave", 4, 2);
    wave.pose_chunk = true;
    motion_angle(wave, 0, 1, 1) = 64;
    motion_angle(wave, 2, 2, 0) = 192;
    MotionRecord still = motion_record("still", 3, 1);
    return {walk, wave, still};
}

// A shape with every chunk the reader skips: INFO and ATTR in POLY, TXMD,
// DETA, GRUP and an odd-sized OBJT.
static Bytes shape_with_skipped_chunks()
{
    IffWriter w;
    iffw_form_begin(&w, "REAL");
    iffw_chunk(&w, "INFO", "skipping", 8);
    iffw_form_begin(&w, "APPR");
    iffw_form_begin(&w, "POLY");
    iffw_chunk(&w, "INFO", "abc", 3);
    iffw_chunk(&w, "ATTR", "attrs", 5);
    Vertex v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    iffw_chunk(&w, "VERT", v, sizeof v);
    iffw_form_begin(&w, "TXMS");
    iffw_chunk_begin(&w, "INFO");
    iffw_put_i16(&w, 1);
    iffw_put_i16(&w, 1);
    iffw_chunk_end(&w);
    iffw_chunk(&w, "TXMD", "d", 1);
    for (int i = 0; i < 2; i++) {
        iffw_chunk_begin(&w, "TXMP");
        iffw_put(&w, "tex00000", 8);
        iffw_put_i16(&w, 1);
        iffw_put_i16(&w, 1);
        iffw_put_u8(&w, 9);
        iffw_chunk_end(&w);
    }
    iffw_form_end(&w);
    iffw_form_begin(&w, "DETA");
    iffw_chunk(&w, "XXXX", "1234", 4);
    iffw_form_end(&w);
    iffw_form_begin(&w, "GRUP");
    iffw_form_end(&w);
    iffw_form_end(&w); // POLY
    iffw_form_end(&w); // APPR
    iffw_form_begin(&w, "OBJT");
    iffw_chunk(&w, "ABC", "x", 1);
    iffw_form_end(&w);
    iffw_form_end(&w);
    return w.out;
}

// A skeleton with LOCK and SENS chunks around the limbs, VERS after them.
static Bytes skeleton_with_skipped_chunks()
{
    std::vector<Limb> limbs = character_limbs();
    IffWriter w;
    iffw_form_begin(&w, "SKEL");
    iffw_chunk(&w, "LOCK", "lck", 3);
    iffw_chunk(&w, "LIMB", limbs.data(), limbs.size() * sizeof(Limb));
    iffw_chunk(&w, "SENS", "sens", 4);
    iffw_chunk_begin(&w, "VERS");
    iffw_put_i16(&w, 2);
    iffw_chunk_end(&w);
    iffw_form_end(&w);
    return w.out;
}

#ifdef FUZZ_SEEDS_DEMO
struct DemoFigureMesh {
    ShapeRecords shape;
    std::vector<int16_t> skin;
};

// Two vertices a limb of the demo figure, each limb's pair a line and each
// limb and its parent a quad (every second one textured), with one texture.
static DemoFigureMesh demo_figure_mesh(const DemoCharacter &demo)
{
    DemoFigureMesh m;
    m.shape.name = "figure";
    const int limbs = (int)demo.limbs.size();
    for (int i = 0; i < limbs; i++) {
        m.shape.vertices.push_back({(int16_t)(i * 3 - limbs), 0, (int16_t)(i * 4)});
        m.shape.vertices.push_back({(int16_t)(i * 3 - limbs + 2), 1, (int16_t)(i * 4 + 2)});
        m.skin.push_back((int16_t)i);
        m.skin.push_back((int16_t)i);
        m.shape.lines.push_back(line_face(2 * i, 2 * i + 1));
        int parent = demo.limbs[i].Parent;
        if (parent < 0) continue;
        m.shape.quads.push_back(quad_face(2 * parent, 2 * parent + 1, 2 * i + 1, 2 * i));
        int face = (int)m.shape.quads.size() - 1;
        if (face % 2 == 0) m.shape.quad_maps.push_back(quad_map(face, 0, {0, 0}, {3, 0}, {3, 3}, {0, 3}));
    }
    m.shape.tris.push_back(tris_face(0, 2, 4));
    m.shape.tris_maps.push_back(tris_map(0, 0, {0, 0}, {3, 0}, {0, 3}));
    m.shape.textures = {{"figure4", 4, 4, bitmap(4, 4)}};
    return m;
}
#endif

static std::string character_description()
{
    return "; seed character\r\nREAL = shape.iff ; the mesh\nSKIN=skin.iff\nSKEL =  skeleton.iff extra\n"
           "MOTN = motion.iff\n";
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
        return 1;
    }
    out_dir = argv[1];

    Bytes shape = real_file(character_shape());
    Bytes skeleton = skel_file(character_limbs());
    Bytes skin = skin_file(character_skin);
    Bytes motion = motn_file(character_motions());

    seed("bed", "plain", text(bed_text("shape.iff", "skin.iff", "skeleton.iff", "motion.iff")));
    seed("bed", "spacing", text(character_description()));
    seed("bed", "repeated", text("SKEL = a\nSKEL = b\nSKIN = c\nREAL = d\nMOTN = e"));

    seed("eor", "character", shape);
    seed("eor", "skipped", shape_with_skipped_chunks());
    seed("eor", "empty", real_file(ShapeRecords()));

    seed("skl", "character", skeleton);
    seed("skl", "skipped", skeleton_with_skipped_chunks());

    seed("skn", "character", skin);

    seed("mtn", "character", motion);
    seed("mtn", "empty", motn_file({}));

    std::string bed = character_description();
    auto part = [](const Bytes &b) { return std::string(b.begin(), b.end()); };
    ShapeRecords bare;
    bare.vertices = {{0, 3, 1}, {4, 0, 0}};
    // The drawing path and the gallery's work take the start-up entry's
    // inputs; the demo is left to the start-up target, as a character of its
    // size takes a hundred times longer to draw than these.
    for (const char *target : {"startup", "render", "gallery"}) {
        seed(target, "character", text(fuzz_join({bed, part(shape), part(skeleton), part(skin), part(motion)})));
        seed(target, "bare",
             text(fuzz_join({bed, part(real_file(bare)), part(skel_file({make_limb(-1, 0), make_limb(0, 5)})),
                             part(skin_file({1, 0})), part(motn_file({motion_record("idle", 2, 1)}))})));
    }

    // The inspector: a slot byte (0 by form type, 1 to 4 the REAL, SKEL,
    // SKIN and MOTN slots), then the file.
    auto slotted = [](uint8_t slot, const Bytes &b) {
        Bytes out = {slot};
        out.insert(out.end(), b.begin(), b.end());
        return out;
    };
    seed("inspect", "shape", slotted(0, shape));
    seed("inspect", "skeleton", slotted(0, skeleton));
    seed("inspect", "skin", slotted(0, skin));
    seed("inspect", "motion", slotted(0, motion));
    seed("inspect", "shape_in_skel_slot", slotted(2, shape));
    seed("inspect", "skipped", slotted(1, shape_with_skipped_chunks()));
    // The exporter: the start-up entry's input, its last byte choosing the options.
    seed("export", "character", text(fuzz_join({bed, part(shape), part(skeleton), part(skin), part(motion)})));
    seed("export", "character_gltf", text(fuzz_join({bed, part(shape), part(skeleton), part(skin), part(motion)}) + "\x0f"));

#ifdef FUZZ_SEEDS_DEMO
    static DemoCharacter demo;
    demo_build(&demo, 0);
    Bytes demo_shape = real_file(demo.real), demo_skeleton = skel_file(demo.limbs), demo_skin = skin_file(demo.skin),
          demo_motion = motn_file(demo.motions);
    seed("eor", "demo", demo_shape);
    seed("skl", "demo", demo_skeleton);
    seed("skn", "demo", demo_skin);
    seed("mtn", "demo", demo_motion);
    seed("startup", "demo",
         text(fuzz_join({bed, part(demo_shape), part(demo_skeleton), part(demo_skin), part(demo_motion)})));
    seed("inspect", "demo_shape", slotted(0, demo_shape));
    seed("inspect", "demo_motion", slotted(4, demo_motion));
    // The exporter's and the drawing's cost grows with the mesh and with
    // limbs times motions: the demo's skeleton and its first motion on a
    // small mesh, two vertices a limb, keep their inputs fast to run.
    DemoFigureMesh figure = demo_figure_mesh(demo);
    Bytes figure_motion = motn_file({demo.motions.front()});
    for (const char *target : {"export", "render", "gallery"})
        seed(target, "figure",
             text(fuzz_join({bed, part(real_file(figure.shape)), part(demo_skeleton), part(skin_file(figure.skin)),
                             part(figure_motion)})));
#endif
    // A part of the gallery's manifest with one entry of every field.
    seed("manifest", "part",
         text("{\"version\": 1, \"characters\": [{\"source\": \"heroes/kep.bed\", \"slug\": \"heroes-kep-cdb888db\", "
              "\"ok\": false, \"report\": \"broken\\n\", \"finished\": 1.5, \"summary\": {\"vertices\": 3, "
              "\"motions\": [{\"name\": \"WAVE\", \"poses\": 2}], \"textures\": [{\"name\": \"t\", \"width\": 1, "
              "\"height\": 1}], \"files\": [\"a\"]}, \"files\": [{\"path\": \"/s/heroes/kep.bed\", \"present\": true, "
              "\"size\": 10, \"mtime_ns\": 5, \"sha256\": \"ab\"}]}]}\n"));
    return 0;
}

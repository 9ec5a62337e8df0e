// The benchmarks' synthetic character.
#include "bench/bench_character.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "lib/character.h"
#include "write/iffwrite.h"

// A small deterministic generator, so every run times the same character.
static uint32_t next_random(uint32_t *state)
{
    *state = *state * 1664525u + 1013904223u;
    // The low eight bits are dropped because in a generator modulo 2^32 they repeat after short
    // periods; the lowest bit merely alternates. Results stay below 2^24.
    return *state >> 8;
}

static void write_or_die(const std::string &path, const Bytes &bytes)
{
    if (!write_bytes(path, bytes)) {
        fprintf(stderr, "bench: cannot write %s\n", path.c_str());
        exit(2);
    }
}

std::string bench_character_write(const std::string &dir, int vertex_count, int limb_count)
{
    // The result goes unchecked: a folder that already exists is fine, and one that could not be
    // made ends the process at the first file written. Only the last folder of the path is
    // created.
    mkdir(dir.c_str(), 0777);
    uint32_t seed = 12345;

    // Limb 0 the root; every other limb hangs on one of the limbs before it,
    // a binary tree, turned and offset a little.
    std::vector<Limb> limbs;
    for (int i = 0; i < limb_count; i++) {
        if (i == 0) {
            limbs.push_back(make_limb(-1, 0));
            continue;
        }
        // Only every third limb draws an offset, from -4 to 4. Each draw advances the shared seed,
        // so adding, removing or moving one changes all the values drawn after it.
        const int offset = i % 3 == 0 ? (int)(next_random(&seed) % 9) - 4 : 0;
        // Limbs 1 and 2 hang on limb 0, limbs 3 and 4 on limb 1, so a parent's index is lower than
        // its child's.
        limbs.push_back(make_limb((i - 1) / 2, 20 + (int)(next_random(&seed) % 30), offset, 0, -offset));
        limb_skel_angle(&limbs[i], next_random(&seed) % 48, next_random(&seed) % 256, next_random(&seed) % 48);
    }

    // Vertices in a box around the figure; limb l owns a consecutive block.
    ShapeRecords shape;
    shape.name = "bench";
    std::vector<int16_t> skin;
    for (int v = 0; v < vertex_count; v++) {
        shape.vertices.push_back({(int32_t)(next_random(&seed) % 400) - 200, (int32_t)(next_random(&seed) % 400),
                                  (int32_t)(next_random(&seed) % 400) - 200});
        // The limb number never falls as v grows, which keeps each limb's vertices together. With
        // 10000 vertices and 60 limbs, vertex 166 gives 9960 / 10000 = 0, vertex 167 gives limb 1
        // and vertex 9999 gives limb 59. The product is taken in 64 bits so that large counts
        // cannot overflow it.
        skin.push_back((int16_t)((int64_t)v * limb_count / vertex_count));
    }
    // Faces can name only the first 32768 vertices (16-bit indices).
    const int drawn = vertex_count < 32768 ? vertex_count : 32768;
    // The triangles share no vertices, and one or two left over at the end get no face: 10000
    // vertices make 3333 triangles and leave vertex 9999 out.
    for (int t = 0; t + 2 < drawn; t += 3) shape.tris.push_back(tris_face(t, t + 1, t + 2));

    MotionRecord motion = motion_record("walk", limb_count, 8);
    for (int plane = 0; plane < 3; plane++)
        for (int l = 0; l < limb_count; l++)
            for (int p = 0; p < 8; p++) motion_angle(motion, plane, l, p) = (uint8_t)(next_random(&seed) % 64);

    write_or_die(dir + "bench.real", real_file(shape));
    write_or_die(dir + "bench.skin", skin_file(skin));
    write_or_die(dir + "bench.skel", skel_file(limbs));
    write_or_die(dir + "bench.motn", motn_file({motion}));
    const std::string bed = dir + "bench.bed";
    if (!write_text(bed, bed_text("bench.real", "bench.skin", "bench.skel", "bench.motn"))) {
        fprintf(stderr, "bench: cannot write %s\n", bed.c_str());
        exit(2);
    }
    return bed;
}

BenchCharacter bench_character_load(const char *bed_path)
{
    const Character *loaded = character_load(bed_path);
    BenchCharacter c;
    c.sntr = loaded->sntr;
    c.sktr = loaded->sktr;
    c.motions = loaded->motions;
    c.motion = (Motn *)malloc(sizeof(Motn));
    // The list starts with a head node, so the first motion is the node after it; a file without
    // motions ends the process here.
    if (!c.motion || !c.motions->next) abort();
    *c.motion = *c.motions->next;
    // The copy is cut off from the list, so a walk from it ends after this motion. It is a copy of
    // the struct alone: whatever its pointers lead to is still shared with the list.
    c.motion->next = nullptr;
    c.retr = loaded->retr;
    c.pose = loaded->pose;
    return c;
}

const std::string &bench_dir()
{
    static std::string dir;
    if (dir.empty()) {
        // mkdtemp writes the folder's name over the X's, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/talvo-bench-XXXXXX";
        if (!mkdtemp(pattern)) abort();
        dir = std::string(pattern) + "/";
    }
    return dir;
}

void bench_characters(void (*add)(const std::string &label, const std::string &bed))
{
    const char *demo = getenv("TALVO_BENCH_DEMO");
    const char *stress = getenv("TALVO_BENCH_STRESS");
    if (demo) add("demo", demo);
    if (stress) add("stress", stress);
    if (!demo && !stress) add("synthetic10k", bench_character_write(bench_dir(), 10000, 60));
}

// Benchmarks of the viewer in a real X server (run under Xvfb): one full step
// (the animation step, the shape and skeleton lists recompiled, the scene
// replayed, the buffers swapped) beside the same step with the plain
// per-face shape list, and beside a floor that draws the same frame with the
// shape's faces from client arrays through glDrawArrays, no list.
//
// Characters: the descriptions named by TALVO_BENCH_DEMO and
// TALVO_BENCH_STRESS, else the synthetic 10,000-vertex one.
#include <GL/glut.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/alloc_count.h"
#include "bench/bench_character.h"
#include "player/entry.h"
#include "player/input.h"
#include "player/options.h"
#include "player/scene.h"
#include "player/shape.h"
#include "testkit/shape_reference.h"

// The shape's faces unrolled into triangles for glDrawArrays: per corner the
// vertex it takes its position from and its texture coordinate, in runs of
// one texture state (texture -1: untextured, black).
struct FloorRun {
    int texture;
    GLint first;
    GLsizei count;
};

struct Floor {
    std::vector<int32_t> corner_vertex;
    std::vector<float> texcoords;
    std::vector<float> positions;
    std::vector<FloorRun> runs;
    std::vector<float> line_positions;
};

static Floor floor_arrays;

static void floor_corner(int32_t vertex, float u, float v)
{
    floor_arrays.corner_vertex.push_back(vertex);
    floor_arrays.texcoords.push_back(u);
    floor_arrays.texcoords.push_back(v);
}

static void floor_face(const int16_t *index, int corners, const MapEntry *entry)
{
    const Real *real = retr->real;
    for (int c = 0; c < corners; c++)
        if (index[c] < 0 || index[c] >= real->VertexCount) return;
    int texture = -1;
    const TexCoord *map = nullptr;
    if (entry->Kind != 0) {
        const int t = ((const TrisMap *)entry->Map)->Texture;
        if (t >= 0 && t < real->TextureCount) {
            texture = t;
            map = entry->Kind == 1 ? ((const TrisMap *)entry->Map)->Corner : ((const QuadMap *)entry->Map)->Corner;
        }
    }
    if (floor_arrays.runs.empty() || floor_arrays.runs.back().texture != texture)
        floor_arrays.runs.push_back({texture, (GLint)floor_arrays.corner_vertex.size(), 0});
    const float w = texture < 0 ? 1 : (float)texture_sizes[texture].width;
    const float h = texture < 0 ? 1 : (float)texture_sizes[texture].height;
    // A quad as the triangles (0, 1, 2) and (0, 2, 3).
    const int order[] = {0, 1, 2, 0, 2, 3};
    for (int j = 0; j < (corners == 4 ? 6 : 3); j++) {
        const int c = order[j];
        floor_corner(index[c], map ? map[c].u / w : 0, map ? map[c].v / h : 0);
    }
    floor_arrays.runs.back().count += corners == 4 ? 6 : 3;
}

static void floor_build(void)
{
    floor_arrays = Floor();
    const Real *real = retr->real;
    for (int32_t i = 0; i < real->TrisFaceCount; i++)
        floor_face(real->TrisFaceList[i].Index, 3, &retr->MapList[i]);
    for (int32_t i = 0; i < real->QuadFaceCount; i++)
        floor_face(real->QuadFaceList[i].Index, 4, &retr->MapList[real->TrisFaceCount + i]);
    floor_arrays.positions.resize(floor_arrays.corner_vertex.size() * 3);
}

// The frame of the floor: the shape's lines and faces from client arrays,
// then the help overlay, as display draws them.
static void floor_draw(void)
{
    Floor &f = floor_arrays;
    const Vec3 *vertices = retr->VertexList;
    for (size_t i = 0; i < f.corner_vertex.size(); i++) {
        const Vec3 &p = vertices[f.corner_vertex[i]];
        f.positions[3 * i] = p.x;
        f.positions[3 * i + 1] = p.y;
        f.positions[3 * i + 2] = p.z;
    }
    const Real *real = retr->real;
    f.line_positions.clear();
    for (int32_t i = 0; i < real->LineFaceCount; i++)
        for (int c = 0; c < 2; c++) {
            const int16_t v = real->LineFaceList[i].Index[c];
            if (v < 0 || v >= real->VertexCount) continue;
            f.line_positions.insert(f.line_positions.end(), {vertices[v].x, vertices[v].y, vertices[v].z});
        }

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glColor4ub(255, 255, 255, 255);
    if (!f.line_positions.empty()) {
        glVertexPointer(3, GL_FLOAT, 0, f.line_positions.data());
        glDrawArrays(GL_LINES, 0, (GLsizei)(f.line_positions.size() / 3));
    }
    glVertexPointer(3, GL_FLOAT, 0, f.positions.data());
    glTexCoordPointer(2, GL_FLOAT, 0, f.texcoords.data());
    for (const FloorRun &run : f.runs) {
        if (run.texture < 0) {
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glColor3ub(0, 0, 0);
        } else {
            glEnable(GL_TEXTURE_2D);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glBindTexture(GL_TEXTURE_2D, texture_names[run.texture]);
        }
        glDrawArrays(GL_TRIANGLES, run.first, run.count);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (show_help) glCallList(list_base + LIST_HELP);
    glutSwapBuffers();
}

// The animation part of step_motion, without the lists.
static void advance(void)
{
    if (pose_pending) {
        motn_start_pose(current_motion, sktr, pose_no);
        pose_pending = false;
    }
    if (motn_next(sktr) == 1) {
        pose_no = pose_no + 1 > current_motion->motn.PoseCount - 1 ? 0 : pose_no + 1;
        motn_start_pose(current_motion, sktr, pose_no);
    }
    skel_deform(sktr, retr, sntr);
}

static std::string loaded_bed;

// Starts the viewer on bed as its start-up does, once per character; the
// window is opened once per process, 640 x 480.
static void viewer_start(const std::string &bed_file)
{
    static bool window_open = false;
    if (loaded_bed == bed_file) return;
    loaded_bed = bed_file;
    player_reset();
    bed_path = (char *)loaded_bed.c_str();
    player_load();
    player_choose_motion();
    if (!window_open) {
        // The help text goes to stdout; the benchmark's table goes there too.
        fflush(stdout);
        const int saved = dup(1), null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        glutInitWindowSize(640, 480);
        player_open_window("viewer_bench");
        fflush(stdout);
        dup2(saved, 1);
        close(null);
        close(saved);
        window_open = true;
    }
    player_setup_scene();
    reshape(640, 480);
    // The shape alone: the help overlay costs the same in every variant.
    show_help = false;
    floor_build();
}

static void set_counters(benchmark::State &state, uint64_t allocations)
{
    const Real *real = retr->real;
    state.counters["triangles"] = real->TrisFaceCount + 2.0 * real->QuadFaceCount;
    state.counters["vertices"] = real->VertexCount;
    state.counters["allocs_per_step"] = (double)allocations / (double)state.iterations();
    state.counters["steps_per_second"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

static void viewer_step(benchmark::State &state, std::string bed_file)
{
    viewer_start(bed_file);
    const uint64_t before = alloc_count();
    for (auto _ : state) {
        step_motion();
        display();
        glFinish();
    }
    set_counters(state, alloc_count() - before);
}

static void viewer_step_per_face(benchmark::State &state, std::string bed_file)
{
    viewer_start(bed_file);
    const uint64_t before = alloc_count();
    for (auto _ : state) {
        advance();
        shape_list_reference(list_base + LIST_SHAPE, retr);
        skeleton_list(list_base + LIST_SKELETON, sktr);
        display();
        glFinish();
    }
    set_counters(state, alloc_count() - before);
}

static void viewer_floor(benchmark::State &state, std::string bed_file)
{
    viewer_start(bed_file);
    const uint64_t before = alloc_count();
    for (auto _ : state) {
        advance();
        floor_draw();
        glFinish();
    }
    set_counters(state, alloc_count() - before);
}

// The shape list's compilation alone, to tell it from the drawing.
static void viewer_compile(benchmark::State &state, std::string bed_file)
{
    viewer_start(bed_file);
    glFinish();
    const uint64_t before = alloc_count();
    for (auto _ : state) {
        shape_list(list_base + LIST_SHAPE, retr);
        glFinish();
    }
    set_counters(state, alloc_count() - before);
}

static void register_character(const std::string &label, const std::string &bed)
{
    benchmark::RegisterBenchmark(("viewer/floor_arrays/" + label).c_str(), viewer_floor, bed)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("viewer/per_face_list/" + label).c_str(), viewer_step_per_face, bed)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("viewer/step/" + label).c_str(), viewer_step, bed)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("viewer/shape_list_compile/" + label).c_str(), viewer_compile, bed)
        ->Unit(benchmark::kMillisecond);
}

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const char *demo = getenv("TALVO_BENCH_DEMO");
    const char *stress = getenv("TALVO_BENCH_STRESS");
    if (demo) register_character("demo", demo);
    if (stress) register_character("stress", stress);
    if (!demo && !stress) register_character("synthetic10k", bench_character_write(bench_dir(), 10000, 60));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

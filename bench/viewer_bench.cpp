// Benchmarks of the viewer in a real X server (run under Xvfb): one full step
// (the animation step, the shape and skeleton lists recompiled, the scene
// replayed, the buffers swapped), on one thread and overlapped with the
// worker thread, beside the same step with the plain
// per-face shape list, and beside a floor that draws the same frame with the
// shape's faces from client arrays through glDrawArrays, no list.
//
// Characters: the descriptions named by TALVO_BENCH_DEMO and
// TALVO_BENCH_STRESS, else the synthetic 10,000-vertex one.
#include <GL/glut.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/alloc_count.h"
#include "bench/bench_character.h"
#include "bench/floor_arrays.h"
#include "bench/floor_draw.h"
#include "player/entry.h"
#include "player/input.h"
#include "player/viewer.h"
#include "player/worker.h"
#include "scene/draw.h"
#include "scene/heap.h"
#include "scene/scene.h"
#include "scene/shape.h"
#include "testkit/shape_reference.h"

static Floor floor_arrays;
static FloorBuffers floor_buffers;
// The viewer of the character benchmarked, made afresh for each character.
static Viewer *viewer;

// The frame of the floor: the shape's lines and faces from client arrays,
// then the help overlay, as display draws them.
static void floor_draw(void)
{
    Floor &f = floor_arrays;
    const Scene *scene = &viewer->scene;
    floor_fill(&f, scene->character->retr, scene->instance->VertexList);

    floor_draw_shape(f.line_positions.data(), (int32_t)(f.line_positions.size() / 3), f.positions.data(),
                     f.texcoords.data(), f.runs.data(), (int32_t)f.runs.size(), scene->texture_names);
    if (scene->layers.help) glCallList(scene->list_base + LIST_HELP);
    glutSwapBuffers();
}

// The animation part of the viewer's step, without the lists.
static void advance(void)
{
    Scene *scene = &viewer->scene;
    PoseCursor *pose = &scene->pose;
    if (pose->pending) {
        motn_start_pose(pose->motion, scene->instance, pose->pose_no);
        pose->pending = false;
    }
    if (motn_next(scene->instance) == 1) {
        pose->pose_no = pose->pose_no + 1 > pose->motion->motn.PoseCount - 1 ? 0 : pose->pose_no + 1;
        motn_start_pose(pose->motion, scene->instance, pose->pose_no);
    }
    skel_deform(scene->character->sktr, scene->instance);
}

static std::string loaded_bed;

// Starts the viewer on bed as its start-up does, once per character; the
// window is opened once per process, 640 x 480.
static void viewer_start(const std::string &bed_file)
{
    static bool window_open = false;
    if (loaded_bed == bed_file) return;
    loaded_bed = bed_file;
    if (viewer) worker_stop(viewer->workers);
    // The last character's records stay, as a start-up's do.
    viewer = new Viewer;
    viewer_init(viewer);
    viewer->options.bed_path = (char *)loaded_bed.c_str();
    player_load(viewer);
    player_choose_motion(viewer);
    if (!window_open) {
        // The help text goes to stdout; the benchmark's table goes there too.
        fflush(stdout);
        const int saved = dup(1), null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        glutInitWindowSize(640, 480);
        player_open_window(viewer, "viewer_bench");
        fflush(stdout);
        dup2(saved, 1);
        close(null);
        close(saved);
        window_open = true;
    }
    viewer_attach(viewer);
    player_setup_scene(viewer);
    reshape(640, 480);
    // The shape alone: the help overlay costs the same in every variant.
    viewer->scene.layers.help = false;
    floor_build(&floor_arrays, &viewer->scene);
    floor_buffers_build(&floor_buffers, floor_arrays);
}

static void set_counters(benchmark::State &state, uint64_t allocations)
{
    const Real *real = viewer->scene.character->retr->real;
    state.counters["triangles"] = real->TrisFaceCount + 2.0 * real->QuadFaceCount;
    state.counters["vertices"] = real->VertexCount;
    state.counters["allocs_per_step"] = (double)allocations / (double)state.iterations();
    state.counters["steps_per_second"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

// One step while playing, as the idle callback makes it, then the picture:
// with every step on the main thread, or overlapped (the next step prepared
// on the worker thread while this one is drawn).
static void viewer_play(benchmark::State &state, std::string bed_file, bool overlapped)
{
    viewer_start(bed_file);
    viewer->options.one_thread = !overlapped;
    viewer->scene.play = true;
    const uint64_t before = alloc_count();
    for (auto _ : state) {
        viewer_step(viewer);
        display();
        glFinish();
    }
    set_counters(state, alloc_count() - before);
    // The records back at the step shown, the worker stopped, for the
    // benchmarks that step the records themselves.
    worker_stop(viewer->workers);
    viewer->scene.play = false;
}

static void viewer_step_per_face(benchmark::State &state, std::string bed_file)
{
    viewer_start(bed_file);
    const uint64_t before = alloc_count();
    for (auto _ : state) {
        advance();
        const Scene *scene = &viewer->scene;
        shape_list_reference(scene->list_base + LIST_SHAPE, scene->character->retr, scene->instance->VertexList,
                             scene->texture_names, scene->texture_sizes);
        skeleton_list(scene->list_base + LIST_SKELETON, scene->instance);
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

// The same step drawn by the buffer floor.
static void viewer_floor_buffers(benchmark::State &state, std::string bed_file)
{
    viewer_start(bed_file);
    const Scene *scene = &viewer->scene;
    const uint64_t before = alloc_count();
    for (auto _ : state) {
        advance();
        floor_fill(&floor_arrays, scene->character->retr, scene->instance->VertexList);
        floor_buffers_draw(&floor_buffers, floor_arrays, scene->instance->VertexList, scene->texture_names);
        glutSwapBuffers();
        glFinish();
    }
    set_counters(state, alloc_count() - before);
}

// The picture alone: the lists replayed and swapped, nothing compiled, the
// least an overlapped step can cost.
static void viewer_replay(benchmark::State &state, std::string bed_file)
{
    viewer_start(bed_file);
    viewer_step(viewer);
    const uint64_t before = alloc_count();
    for (auto _ : state) {
        display();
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
        shape_list(&viewer->scene, viewer->scene.list_base + LIST_SHAPE, viewer->scene.character->retr,
                   viewer->scene.instance->VertexList);
        glFinish();
    }
    set_counters(state, alloc_count() - before);
}

static void register_character(const std::string &label, const std::string &bed)
{
    benchmark::RegisterBenchmark(("viewer/floor_arrays/" + label).c_str(), viewer_floor, bed)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("viewer/floor_buffers/" + label).c_str(), viewer_floor_buffers, bed)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("viewer/per_face_list/" + label).c_str(), viewer_step_per_face, bed)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("viewer/step/" + label).c_str(), viewer_play, bed, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("viewer/step_overlapped/" + label).c_str(), viewer_play, bed, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("viewer/replay/" + label).c_str(), viewer_replay, bed)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("viewer/shape_list_compile/" + label).c_str(), viewer_compile, bed)
        ->Unit(benchmark::kMillisecond);
}

// The buffer floor playing at the viewer's rate, 30 steps a second, for
// play_seconds after a second's start: its CPU time (every thread, from
// /proc) over the wall time, in percent of one core, as bench/play_cpu.sh
// reads the viewer's.
static double play_seconds, play_start_cpu, play_start_wall;
static int play_step;

static double process_cpu_seconds(void)
{
    unsigned long user = 0, system = 0;
    FILE *f = fopen("/proc/self/stat", "r");
    if (!f) return 0;
    // Fields 14 and 15; the command name in field 2 has no spaces here.
    if (fscanf(f, "%*d %*s %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2) user = system = 0;
    fclose(f);
    return (double)(user + system) / (double)sysconf(_SC_CLK_TCK);
}

static double wall_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

static void floor_play_step(int)
{
    glutTimerFunc(1000 / 30, floor_play_step, 0);
    const Scene *scene = &viewer->scene;
    advance();
    floor_fill(&floor_arrays, scene->character->retr, scene->instance->VertexList);
    floor_buffers_draw(&floor_buffers, floor_arrays, scene->instance->VertexList, scene->texture_names);
    glutSwapBuffers();
    play_step++;
    if (play_step == 30) {
        play_start_cpu = process_cpu_seconds();
        play_start_wall = wall_seconds();
    } else if (play_step > 30 && wall_seconds() - play_start_wall >= play_seconds) {
        printf("%.1f\n", 100 * (process_cpu_seconds() - play_start_cpu) / (wall_seconds() - play_start_wall));
        fflush(stdout);
        exit(0);
    }
}

static void floor_play_display(void) {}

int main(int argc, char **argv)
{
    // The heap's thresholds before anything is allocated (scene/heap.h).
    heap_keep_blocks();
    if (argc == 4 && strcmp(argv[1], "--play-floor") == 0) {
        play_seconds = atof(argv[3]);
        viewer_start(argv[2]);
        glutDisplayFunc(floor_play_display);
        glutIdleFunc(nullptr);
        glutTimerFunc(1000 / 30, floor_play_step, 0);
        glutMainLoop();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    bench_characters(register_character);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

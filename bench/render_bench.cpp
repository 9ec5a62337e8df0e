// Benchmarks of talvo_render's drawing: the viewer's step (animation step,
// shape and skeleton lists recompiled, scene replayed) into the offscreen
// context at 640 x 480, without a window, as the viewer's own step
// (viewer_bench) does into its window; then with the picture read back, and
// with it encoded as PNG, which is what every frame of a picture costs.
//
// Characters: the descriptions named by TALVO_BENCH_DEMO and
// TALVO_BENCH_STRESS, else the synthetic 10,000-vertex one.
#include <GL/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_character.h"
#include "scene/draw.h"
#include "scene/heap.h"
#include "scene/options.h"
#include "scene/scene.h"
#include "scene/setup.h"
#include "scene/step.h"
#include "tools/render/offscreen.h"
#include "tools/kit/label.h"

static const int WIDTH = 640, HEIGHT = 480;
static std::string loaded_bed;
// The scene of the character benchmarked and its options.
static Options options;
static Scene *scene;
static Offscreen offscreen;

// The renderer's start-up on bed, once per character; the context is made
// once per process.
static void render_start(const std::string &bed_file)
{
    static bool context = false;
    if (loaded_bed == bed_file) return;
    loaded_bed = bed_file;
    options.bed_path = (char *)loaded_bed.c_str();
    // The last character's records stay, as a start-up's do.
    scene = new Scene;
    scene_init(scene, &options);
    scene_load(scene);
    scene_choose_motion(scene);
    if (!context) {
        std::string error;
        if (!offscreen_open(&offscreen, WIDTH, HEIGHT, &error)) {
            fprintf(stderr, "render_bench: no offscreen context: %s\n", error.c_str());
            exit(1);
        }
        context = true;
    }
    scene_setup(scene);
    scene_resize(scene, WIDTH, HEIGHT);
    scene->layers.help = false;
}

static void set_counters(benchmark::State &state)
{
    const Real *real = scene->character->retr->real;
    state.counters["triangles"] = real->TrisFaceCount + 2.0 * real->QuadFaceCount;
    state.counters["frames_per_second"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

static void render_step(benchmark::State &state, std::string bed_file)
{
    render_start(bed_file);
    for (auto _ : state) {
        scene_step(scene);
        scene_draw(scene);
        glFinish();
    }
    set_counters(state);
}

static void render_image(benchmark::State &state, std::string bed_file)
{
    render_start(bed_file);
    std::vector<uint8_t> pixels((size_t)WIDTH * HEIGHT * 4);
    for (auto _ : state) {
        scene_step(scene);
        scene_draw(scene);
        offscreen_read(&offscreen, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    set_counters(state);
}

static void render_png(benchmark::State &state, std::string bed_file)
{
    render_start(bed_file);
    Picture picture;
    picture.width = WIDTH;
    picture.height = HEIGHT;
    picture.rgba.resize((size_t)WIDTH * HEIGHT * 4);
    FILE *sink = fopen("/dev/null", "wb");
    for (auto _ : state) {
        scene_step(scene);
        scene_draw(scene);
        offscreen_read(&offscreen, picture.rgba.data());
        png_write_picture(sink, picture, false);
    }
    fclose(sink);
    set_counters(state);
}

static void register_character(const std::string &label, const std::string &bed)
{
    benchmark::RegisterBenchmark(("render/step/" + label).c_str(), render_step, bed)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("render/image/" + label).c_str(), render_image, bed)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("render/png/" + label).c_str(), render_png, bed)->Unit(benchmark::kMillisecond);
}

int main(int argc, char **argv)
{
    // The heap's thresholds before anything is allocated (scene/heap.h).
    heap_keep_blocks();
    benchmark::Initialize(&argc, argv);
    bench_characters(register_character);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

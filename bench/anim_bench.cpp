// Benchmarks of the animation without a window: the deformation beside the
// plain per-vertex form and a loop that only moves the same bytes, one
// animation step, and the start-up beside reading the files' bytes.
//
// Characters: the synthetic one at 10,000 and 200,000 vertices over 60
// limbs, and the descriptions named by TALVO_BENCH_DEMO and
// TALVO_BENCH_STRESS.
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/alloc_count.h"
#include "bench/bench_character.h"
#include "lib/bed.h"
#include "testkit/deform_reference.h"

static constexpr int BENCH_LIMBS = 60;
static constexpr int SLERP_STEPS = 5;

// Each character is written and loaded once per process.
static const char *bed_path(int vertex_count)
{
    static std::map<int, std::string> paths;
    std::string &path = paths[vertex_count];
    if (path.empty())
        path = bench_character_write(bench_dir() + "v" + std::to_string(vertex_count) + "/", vertex_count,
                                     BENCH_LIMBS);
    return path.c_str();
}

static BenchCharacter &loaded(const char *bed)
{
    static std::map<std::string, BenchCharacter> characters;
    auto found = characters.find(bed);
    if (found == characters.end()) found = characters.emplace(bed, bench_character_load(bed, SLERP_STEPS)).first;
    return found->second;
}

// A pose for the deformation: the motion's first transition half done.
static BenchCharacter &posed(const char *bed)
{
    BenchCharacter &c = loaded(bed);
    motn_start_pose(c.motion, c.sktr, 0);
    motn_next(c.sktr);
    motn_next(c.sktr);
    skel_deform(c.sktr, c.retr, c.sntr);
    return c;
}

static void set_vertex_rate(benchmark::State &state, const BenchCharacter &c)
{
    state.SetItemsProcessed((int64_t)state.iterations() * c.retr->real->VertexCount);
    state.counters["vertices"] = c.retr->real->VertexCount;
}

static void deform(benchmark::State &state, const char *bed)
{
    BenchCharacter &c = posed(bed);
    for (auto _ : state) {
        skel_deform(c.sktr, c.retr, c.sntr);
        benchmark::ClobberMemory();
    }
    set_vertex_rate(state, c);
}

static void deform_literal(benchmark::State &state, const char *bed)
{
    BenchCharacter &c = posed(bed);
    for (auto _ : state) {
        deform_reference(c.sktr, c.retr->VertexList);
        benchmark::ClobberMemory();
    }
    set_vertex_rate(state, c);
}

// The memory bound: the same per-vertex lists read front to back, the same
// vertices written, next to no arithmetic.
static void deform_stream(benchmark::State &state, const char *bed)
{
    BenchCharacter &c = posed(bed);
    const SkelTransform *s = c.sktr;
    Vec3 *out = c.retr->VertexList;
    const int32_t n = c.retr->real->VertexCount;
    for (auto _ : state) {
        for (int32_t k = 0; k < n; k++)
            out[s->VertNoList[k]] = {s->CosList[k] + s->ULenList[k], s->SinList[k] + s->VLenList[k], s->ULenList[k]};
        benchmark::ClobberMemory();
    }
    set_vertex_rate(state, c);
}

// One animation step as the viewer makes it, without the display lists.
static void step(benchmark::State &state, const char *bed)
{
    BenchCharacter &c = loaded(bed);
    Motn *motion = c.motion;
    int pose_no = 0;
    motn_start_pose(motion, c.sktr, pose_no);
    const uint64_t before = alloc_count();
    for (auto _ : state) {
        if (motn_next(c.sktr)) {
            pose_no = pose_no + 1 > motion->motn.PoseCount - 1 ? 0 : pose_no + 1;
            motn_start_pose(motion, c.sktr, pose_no);
        }
        skel_deform(c.sktr, c.retr, c.sntr);
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_step"] = (double)(alloc_count() - before) / (double)state.iterations();
    set_vertex_rate(state, c);
}

// Start-up without a window: description, the four files read, the skin
// bound, the rest pose processed and the stored pose applied; everything is
// released again between iterations.
static void startup(benchmark::State &state, const char *bed_file)
{
    int64_t vertices = 0;
    for (auto _ : state) {
        BenchCharacter c = bench_character_load(bed_file, SLERP_STEPS);
        benchmark::DoNotOptimize(c.retr->VertexList);
        vertices = c.retr->real->VertexCount;
        state.PauseTiming();
        skel_free(c.sktr);
        real_free(c.retr);
        skin_free(c.sntr);
        motn_free(c.motions);
        free(c.motion);
        state.ResumeTiming();
    }
    state.counters["vertices"] = (double)vertices;
}

static int64_t read_whole(const char *path)
{
    FILE *fp = fopen(path, "rb");
    if (!fp) abort();
    fseek(fp, 0, SEEK_END);
    const long length = ftell(fp);
    fseek(fp, 0, SEEK_SET);
    char *data = (char *)malloc((size_t)length + 1);
    if (!data || fread(data, 1, (size_t)length, fp) != (size_t)length) abort();
    fclose(fp);
    benchmark::DoNotOptimize(data[length / 2]);
    free(data);
    return length;
}

// The floor of start-up: the description and its four files read whole.
static void startup_read_bytes(benchmark::State &state, const char *bed_file)
{
    Bed *bed = bed_init(bed_file);
    int64_t bytes = 0;
    for (auto _ : state) {
        bytes = read_whole(bed_file) + read_whole(bed->real) + read_whole(bed->skin) + read_whole(bed->skel) +
                read_whole(bed->motn);
    }
    state.SetBytesProcessed(bytes * (int64_t)state.iterations());
    bed_free(bed);
}

static void register_character(const std::string &label, const char *bed)
{
    benchmark::RegisterBenchmark(("deform/literal/" + label).c_str(), deform_literal, bed);
    benchmark::RegisterBenchmark(("deform/stream/" + label).c_str(), deform_stream, bed);
    benchmark::RegisterBenchmark(("deform/skel_deform/" + label).c_str(), deform, bed);
    benchmark::RegisterBenchmark(("step/" + label).c_str(), step, bed);
    benchmark::RegisterBenchmark(("startup/read_bytes/" + label).c_str(), startup_read_bytes, bed)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("startup/load/" + label).c_str(), startup, bed)->Unit(benchmark::kMillisecond);
}

int main(int argc, char **argv)
{
    // Freed memory stays with the process, so that every iteration of the
    // start-up and of its floor finds its buffers already mapped: both then
    // time the work on the bytes, not the kernel's zeroing of fresh pages.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    for (int vertices : {10000, 200000}) register_character("synthetic" + std::to_string(vertices / 1000) + "k",
                                                            bed_path(vertices));
    if (const char *demo = getenv("TALVO_BENCH_DEMO")) register_character("demo", demo);
    if (const char *stress = getenv("TALVO_BENCH_STRESS")) register_character("stress", stress);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

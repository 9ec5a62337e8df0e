// Benchmarks of the animation without a window: the deformation beside the
// plain per-vertex form and a vector loop that only moves the same bytes, one
// animation step, and the start-up beside reading the files' bytes.
//
// Characters: the synthetic one at 10,000, 200,000 and 2,000,000 vertices over 60
// limbs, and the descriptions named by TALVO_BENCH_DEMO and
// TALVO_BENCH_STRESS.
#include <malloc.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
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
    if (found == characters.end()) found = characters.emplace(bed, bench_character_load(bed)).first;
    return found->second;
}

// A pose for the deformation: the motion's first transition half done.
static BenchCharacter &posed(const char *bed)
{
    BenchCharacter &c = loaded(bed);
    motn_start_pose(c.motion, c.pose, 0);
    motn_next(c.pose);
    motn_next(c.pose);
    skel_deform(c.sktr, c.pose);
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
        skel_deform(c.sktr, c.pose);
        benchmark::ClobberMemory();
    }
    set_vertex_rate(state, c);
}

static void deform_literal(benchmark::State &state, const char *bed)
{
    BenchCharacter &c = posed(bed);
    for (auto _ : state) {
        deform_reference(c.sktr, c.pose, c.pose->VertexList);
        benchmark::ClobberMemory();
    }
    set_vertex_rate(state, c);
}

// The floor of the deformation: a plain vector loop over the same bytes.
// It reads what skel_deform reads per binding entry (cosine, sine, the two
// lengths, the vertex number) and writes what it writes (12 bytes per
// vertex, four consecutive vertices as one 48-byte block where the entries'
// vertices run on, else one by one), with one addition per output lane in
// place of the rebuild; it leaves out only the per-limb frames.
static void deform_floor_loop(const SkelTransform *s, Vec3 *out, int32_t n)
{
    const float *cos_list = s->CosList, *sin_list = s->SinList, *u_list = s->ULenList, *v_list = s->VLenList;
    const int32_t *vertex_no = s->VertNoList;
    int32_t k = 0;
#if defined(__SSE2__)
    const __m128i steps = _mm_set_epi32(3, 2, 1, 0);
    for (; k + 4 <= n; k += 4) {
        const __m128 c = _mm_loadu_ps(cos_list + k), sn = _mm_loadu_ps(sin_list + k);
        const __m128 u = _mm_loadu_ps(u_list + k), v = _mm_loadu_ps(v_list + k);
        const __m128 r0 = _mm_add_ps(c, u), r1 = _mm_add_ps(sn, v), r2 = _mm_add_ps(u, v);
        const __m128i numbers = _mm_loadu_si128((const __m128i *)(vertex_no + k));
        const int32_t first = vertex_no[k];
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(numbers, _mm_add_epi32(_mm_set1_epi32(first), steps))) == 0xFFFF) {
            float *block = &out[first].x;
            _mm_storeu_ps(block, r0);
            _mm_storeu_ps(block + 4, r1);
            _mm_storeu_ps(block + 8, r2);
        } else {
            float block[12];
            _mm_storeu_ps(block, r0);
            _mm_storeu_ps(block + 4, r1);
            _mm_storeu_ps(block + 8, r2);
            for (int j = 0; j < 4; j++) out[vertex_no[k + j]] = {block[3 * j], block[3 * j + 1], block[3 * j + 2]};
        }
    }
#endif
    for (; k < n; k++) out[vertex_no[k]] = {cos_list[k] + u_list[k], sin_list[k] + v_list[k], u_list[k] + v_list[k]};
}

static void deform_floor(benchmark::State &state, const char *bed)
{
    BenchCharacter &c = posed(bed);
    Vec3 *out = c.pose->VertexList;
    const int32_t n = c.retr->real->VertexCount;
    for (auto _ : state) {
        deform_floor_loop(c.sktr, out, n);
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
    motn_start_pose(motion, c.pose, pose_no);
    const uint64_t before = alloc_count();
    for (auto _ : state) {
        if (motn_next(c.pose)) {
            pose_no = pose_no + 1 > motion->motn.PoseCount - 1 ? 0 : pose_no + 1;
            motn_start_pose(motion, c.pose, pose_no);
        }
        skel_deform(c.sktr, c.pose);
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_step"] = (double)(alloc_count() - before) / (double)state.iterations();
    set_vertex_rate(state, c);
}

// Start-up without a window: description, the four files read, the skin
// bound, the rest pose processed and the stored pose applied; everything is
// released again between iterations.
static void release(BenchCharacter &c)
{
    pose_free(c.pose);
    skel_free(c.sktr);
    real_free(c.retr);
    skin_free(c.sntr);
    motn_free(c.motions);
    free(c.motion);
}

// The heap the loaded records hold once the files' buffers are released.
static double record_bytes(const char *bed_file)
{
    const size_t before = mallinfo2().uordblks;
    BenchCharacter c = bench_character_load(bed_file);
    const size_t after = mallinfo2().uordblks;
    release(c);
    return (double)(after - before);
}

static void startup(benchmark::State &state, const char *bed_file)
{
    state.counters["record_bytes"] = record_bytes(bed_file);
    int64_t vertices = 0;
    for (auto _ : state) {
        BenchCharacter c = bench_character_load(bed_file);
        benchmark::DoNotOptimize(c.pose->VertexList);
        vertices = c.retr->real->VertexCount;
        state.PauseTiming();
        release(c);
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
    benchmark::RegisterBenchmark(("deform/floor/" + label).c_str(), deform_floor, bed);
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
    for (int vertices : {10000, 200000, 2000000})
        register_character("synthetic" + std::to_string(vertices / 1000) + "k", bed_path(vertices));
    if (const char *demo = getenv("TALVO_BENCH_DEMO")) register_character("demo", demo);
    if (const char *stress = getenv("TALVO_BENCH_STRESS")) register_character("stress", stress);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

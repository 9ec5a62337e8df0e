#!/usr/bin/env bash
# Builds the benchmarks (Release, the default flags), writes the demo and
# stress characters, runs the animation benchmarks and, under a private
# Xvfb, the viewer benchmarks and the whole-process figures (start-up to the
# first picture, peak memory), then the renderer's and the page's figures,
# and prints the tables of figures. Every ratio in them compares figures of
# one run.
#
#   bench/run.sh [repetitions]     (default 5; the median of them is used)
set -euo pipefail
cd "$(dirname "$0")/.."
repetitions=${1:-5}

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
# The machine may be shared: at most four compilers.
cmake --build "$build" -j 4 --target anim_bench viewer_bench demo_character talvo floor_dump startup_floor \
    >/dev/null
# The headless renderer's figures, where it is built (EGL).
render=0
cmake --build "$build" -j 4 --target render_bench talvo_render talvo_export >/dev/null 2>&1 && render=1
# The page's figures beside the renderer's, where the page is built
# (emscripten) and chromium is installed.
web=0
[ "$render" = 1 ] && [ -x /usr/bin/chromium ] && cmake --build "$build" -j 4 --target talvo_web_module >/dev/null 2>&1 &&
    [ -f "$build/build-web/talvo_web.js" ] && web=1

out=$(mktemp -d /tmp/talvo-bench-run-XXXXXX)
trap 'rm -rf "$out"' EXIT
"$build/tools/demo_character" "$out/demo" >/dev/null
"$build/tools/demo_character" --stress 100000 "$out/stress" >/dev/null
export TALVO_BENCH_DEMO="$out/demo/kep.bed" TALVO_BENCH_STRESS="$out/stress/kep.bed"

flags=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
       --benchmark_min_time=0.3 --benchmark_format=json)
echo "running the animation benchmarks ($repetitions repetitions)..." >&2
"$build/bench/anim_bench" "${flags[@]}" >"$out/anim.json" 2>"$out/anim.log"
echo "running the viewer benchmarks under Xvfb ($repetitions repetitions)..." >&2
tests/x11/with_xvfb.sh "$build/bench/viewer_bench" "${flags[@]}" >"$out/viewer.json" 2>"$out/viewer.log"
echo "playing the demo at the default rate under Xvfb (10 s)..." >&2
share=$(tests/x11/with_xvfb.sh bench/play_cpu.sh "$PWD/$build/player/talvo" "$out/demo/kep.bed" 10)
echo "running the whole-process figures under Xvfb (hyperfine, peak memory)..." >&2
tests/x11/with_xvfb.sh python3 bench/process_bench.py "$build" "$TALVO_BENCH_DEMO" "$TALVO_BENCH_STRESS" "$out" \
    $((repetitions * 6)) >"$out/process.json"
python3 bench/table.py "$out/anim.json" "$out/viewer.json" "$out/process.json"
echo "| playing the demo at 30 steps a second (help text shown) | $share % of one core | CPU time over wall time, every thread | | at most 5 % |"
echo "playing against the buffer floor at five sizes under Xvfb..." >&2
bench/play_table.sh "$build" "$out" "$repetitions" 10
[ "$render" = 0 ] || bench/render_run.sh "$build" "$out" "$repetitions" "$out/viewer.json"
[ "$web" = 0 ] || python3 bench/web_bench.py "$build/build-web" "$out/render.json" "$repetitions" "$out/demo" "$out/stress"

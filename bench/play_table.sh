#!/usr/bin/env bash
# The viewer against the buffer floor at the demo and at 10k, 100k, 300k and
# 1M triangles (demo_character --stress N): the step's wall time (viewer_bench:
# the floor's step, the viewer's overlapped and one-thread steps), and the
# CPU while playing at 30 steps a second with the help text off (every
# thread, from /proc: bench/play_cpu.sh for the viewer by default and with
# --draw buffers, viewer_bench --play-floor for the floor). Prints a
# markdown table. Run by bench/run.sh, or alone after building BUILD.
#
#   bench/play_table.sh BUILD OUT [repetitions] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 out=$2 repetitions=${3:-3} seconds=${4:-10}

echo "| character | floor step | overlapped step | ratio | one-thread step | ratio | floor CPU playing | default CPU | ratio | --draw buffers CPU | ratio |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for size in demo 10000 100000 300000 1000000; do
    dir="$out/play-$size"
    if [ "$size" = demo ]; then
        "$build/tools/demo_character" "$dir" >/dev/null
    else
        "$build/tools/demo_character" --stress "$size" "$dir" >/dev/null 2>&1
    fi
    bed="$dir/kep.bed"
    echo "playing $size..." >&2
    TALVO_BENCH_DEMO="$bed" tests/x11/with_xvfb.sh "$build/bench/viewer_bench" \
        --benchmark_filter='floor_buffers|viewer/step' --benchmark_repetitions="$repetitions" \
        --benchmark_enable_random_interleaving=true --benchmark_min_time=0.3 --benchmark_format=json \
        >"$dir/viewer.json" 2>/dev/null
    floor=$(tests/x11/with_xvfb.sh "$build/bench/viewer_bench" --play-floor "$bed" "$seconds")
    default=$(TALVO_PLAY_KEYS="h p" tests/x11/with_xvfb.sh bench/play_cpu.sh "$PWD/$build/player/talvo" "$bed" "$seconds")
    buffers=$(TALVO_PLAY_KEYS="h p" tests/x11/with_xvfb.sh bench/play_cpu.sh "$PWD/$build/player/talvo" "$bed" "$seconds" \
        --draw buffers)
    python3 - "$dir/viewer.json" "$size" "$floor" "$default" "$buffers" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def median(name):
    for r in runs:
        if r.get("aggregate_name") == "median" and r["run_name"] == name:
            return r["real_time"]
    return float("nan")
floor, over, one = (median(f"viewer/{n}/demo") for n in ("floor_buffers", "step_overlapped", "step"))
size, fc, dc, bc = sys.argv[2], *map(float, sys.argv[3:6])
label = "demo" if size == "demo" else f"{int(size) // 1000}k" if int(size) < 1000000 else "1M"
print(f"| {label} | {floor:.2f} ms | {over:.2f} ms | {over / floor:.2f}x | {one:.2f} ms | {one / floor:.2f}x "
      f"| {fc:.1f} % | {dc:.1f} % | {dc / fc:.2f}x | {bc:.1f} % | {bc / fc:.2f}x |")
PY
done

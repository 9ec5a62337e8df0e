#!/usr/bin/env bash
# The headless renderer's figures, run by bench/run.sh after the viewer's:
# render_bench (frames per second into 640 x 480 images, no window), then
# whole processes per picture with hyperfine: talvo_render on the character
# against f3d --output on the character exported to .glb, both 640 x 480.
# Debian's f3d needs an X display for its offscreen window, so both run
# under one private Xvfb (talvo_render does not use it).
#
#   bench/render_run.sh BUILD OUT REPETITIONS VIEWER_JSON
#     OUT holds demo/kep.bed and stress/kep.bed
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 out=$2 repetitions=$3 viewer_json=$4

flags=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
       --benchmark_min_time=0.3 --benchmark_format=json)
echo "running the renderer benchmarks without a display ($repetitions repetitions)..." >&2
env -u DISPLAY TALVO_BENCH_DEMO="$out/demo/kep.bed" TALVO_BENCH_STRESS="$out/stress/kep.bed" \
    "$build/bench/render_bench" "${flags[@]}" >"$out/render.json" 2>"$out/render.log"

render="$build/tools/render/talvo_render"
"$build/tools/export/talvo_export" "$out/demo/kep.bed" "$out/demo.glb" >/dev/null
"$build/tools/export/talvo_export" "$out/stress/kep.bed" "$out/stress.glb" >/dev/null
runs=$((repetitions * 4))
echo "timing whole processes per picture with hyperfine ($runs runs each)..." >&2
for label in demo stress; do
    tests/x11/with_xvfb.sh hyperfine --style none --warmup 3 --runs "$runs" --export-json "$out/process-$label.json" \
        -n talvo_render "$render $out/$label/kep.bed -o $out/$label-render.png --size 640x480" \
        -n f3d "f3d --output $out/$label-f3d.png --resolution 640,480 $out/$label.glb" >/dev/null 2>&1
done
python3 bench/render_table.py "$out/render.json" "$viewer_json" "$out/process-demo.json" "$out/process-stress.json"

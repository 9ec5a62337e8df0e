#!/usr/bin/env bash
# The gallery's figures: a library of characters (demo variants with
# different motions and stress characters of 10k-100k triangles) made by
# one worker against a worker per core this may use, a thumbnail against
# f3d's of the same exported model, and the peak memory of a small and of
# the whole library. On a shared machine, pin it to cores nothing else uses:
#
#   taskset -c 10-14 bench/gallery_bench.sh [characters]     (default 100)
set -euo pipefail
cd "$(dirname "$0")/.."
characters=${1:-100}

# The machine may be shared: at most four compilers.
build=${TALVO_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 4 --target talvo_gallery gallery_thumbnail demo_character talvo_render talvo_export >/dev/null

out=$(mktemp -d /tmp/talvo-bench-gallery-XXXXXX)
trap 'rm -rf "$out"' EXIT
# Under Xvfb for f3d, which draws its --output through an X display.
tests/x11/with_xvfb.sh python3 bench/gallery_bench.py "$build" "$out" "$characters"

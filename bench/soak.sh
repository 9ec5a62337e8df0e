#!/usr/bin/env bash
# The soak: the viewer plays the demo and a 20,000-triangle character for a
# long run each (a step on every idle call, -r 0), under a private Xvfb,
# with its resident memory sampled about once a second (bench/soak.py), and
# prints the curve of every run as a table. Runs per character: the help
# text shown (the default), the help text shown on one thread
# (--one-thread), and the help text hidden (key h), which tells the help
# overlay's share apart. A benchmark, not a test: nothing here passes or
# fails on a figure.
#
#   bench/soak.sh [pictures] [build folder]    (default 100000, build-bench)
#
# The curves are left in BUILD/soak/*.csv.
set -euo pipefail
cd "$(dirname "$0")/.."
pictures=${1:-100000}
build=${2:-build-bench}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target talvo demo_character >/dev/null
out=$build/soak
rm -rf "$out"
mkdir -p "$out"
"$build/tools/demo_character" "$out/demo" >/dev/null
"$build/tools/demo_character" --stress 20000 "$out/stress" >/dev/null

runs=()
for character in demo stress; do
    runs+=("$character help:$out/$character:p"
           "$character help, one thread:$out/$character:p:--one-thread"
           "$character no help:$out/$character:p h")
done
tests/x11/with_xvfb.sh python3 bench/soak.py "$build/player/talvo" "$out" "$pictures" "${runs[@]}"

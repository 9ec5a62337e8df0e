#!/usr/bin/env bash
# Builds the viewer and the demo character and starts the viewer on it
# (build/demo, the default description "kep.bed" and its motion "STAND_2").
# Arguments are passed on to the viewer unchanged, with --from and the
# folder this is run in, so that a description named relative to it is
# found there. Without an X display the renderer draws the viewer's start
# picture for the same arguments instead (where it is built; else the
# viewer runs under Xvfb and takes a screenshot) and saves it as
# build/demo/sshot.png. A viewer or renderer that fails to start ends the
# script at once with its status.
# Installs the Debian packages it needs when they are missing and it runs as
# root, and otherwise says which are missing.
#
#   TALVO_BUILD_DIR   the build tree (default build), as the tests give theirs
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
root=$PWD
build=${TALVO_BUILD_DIR:-build}
case "$build" in /*) ;; *) build=$root/$build ;; esac

source tools/packages.sh build

# A tree configured before keeps its settings (the build itself
# reconfigures when the CMake files change).
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target talvo demo_files tga2png

# The viewer's own arguments, whatever they are: it reads them itself.
args=(--from "$caller" "$@")

cd "$build/demo"
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$build/player/talvo" "${args[@]}"
fi

# No display: the headless renderer draws the viewer's start picture from
# the same command line (its options that need a window left out), where it
# can be built (EGL); else the viewer under Xvfb and its screenshot.
if cmake --build "$build" -j "$(nproc)" --target talvo_render >/dev/null 2>&1; then
    echo "run.sh: no X display to open a window on; drawing the viewer's picture with talvo_render instead"
    status=0
    "$build/tools/render/talvo_render" --as-viewer sshot.png "${args[@]}" || status=$?
    [ "$status" = 0 ] || exit "$status"
    echo "picture: $build/demo/sshot.png"
    exit 0
fi

echo "run.sh: no X display to open a window on; running the viewer under Xvfb and saving a screenshot instead"
work=$(mktemp -d /tmp/talvo-run-XXXXXX)
viewer=
cleanup() {
    [ -n "$viewer" ] && kill "$viewer" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
# -displayfd: the server picks a free display and writes its number once it
# accepts connections; -noreset keeps it from resetting (and dropping a
# client connecting in that moment) whenever its last client leaves.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap cleanup EXIT
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
done
if [ ! -s "$work/display" ]; then
    echo "run.sh: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"

rm -f sshot.tga
"$build/player/talvo" "${args[@]}" &
viewer=$!
# Wait for the window, or for the viewer to end (a load error, -n and the
# like): then its status is the script's.
window=
for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --name "TALVO Player" 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    if ! kill -0 "$viewer" 2>/dev/null; then
        status=0
        wait "$viewer" || status=$?
        viewer=
        exit "$status"
    fi
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "run.sh: the viewer opened no window" >&2
    exit 1
fi
sleep 1
xdotool windowfocus --sync "$window" key w 2>/dev/null || xdotool key --window "$window" w
for _ in $(seq 50); do [ -s sshot.tga ] && break; sleep 0.1; done
sleep 0.5
"$build/tools/tga2png" sshot.tga sshot.png
echo "screenshot: $build/demo/sshot.png"

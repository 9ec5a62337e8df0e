#!/usr/bin/env bash
# Builds the viewer and the demo character and starts the viewer on it
# (build/demo, the default description "kep.bed" and its motion "STAND_2");
# arguments are passed on to the viewer, paths in them taken from the folder
# this is run in. Without an X display it draws the viewer's start picture
# with talvo_render instead (where that is built; else it runs the viewer
# under Xvfb and takes a screenshot) and saves it as build/demo/sshot.png.
# A viewer or renderer that fails to start ends the script at once with its
# status.
# Installs the Debian packages it needs when they are missing and it runs as
# root, and otherwise says which are missing.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
root=$PWD

source tools/packages.sh build

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target talvo demo_files tga2png

# The viewer runs in build/demo, so a relative path it is given (the
# description: an argument that is neither a two-character option nor the
# value of -i or -m, as the viewer reads its command line) is made absolute
# from the caller's folder first.
args=()
expect_value=
for arg in "$@"; do
    if [ -n "$expect_value" ] && [ "${arg:0:1}" != - ]; then
        args+=("$arg")
    elif [ ${#arg} = 2 ] && [ "${arg:0:1}" = - ]; then
        args+=("$arg")
    elif [ "${arg:0:1}" = - ] || [ "${arg:0:1}" = / ]; then
        args+=("$arg")
    else
        args+=("$caller/$arg")
    fi
    expect_value=
    case "$arg" in -i|-m) expect_value=1 ;; esac
done

cd build/demo
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec ../player/talvo ${args[@]+"${args[@]}"}
fi

# No display: the headless renderer draws the viewer's start picture, where
# it can be built (EGL); else the viewer under Xvfb and its screenshot.
if cmake --build "$root/build" -j "$(nproc)" --target talvo_render >/dev/null 2>&1; then
    echo "run.sh: no X display to open a window on; drawing the viewer's picture with talvo_render instead"
    # The viewer's arguments that change the picture: the description (its
    # first plain argument), -i, -m and -s.
    bed= picture_args=() value=
    for a in ${args[@]+"${args[@]}"}; do
        if [ -n "$value" ]; then picture_args+=("$a"); value=; continue; fi
        case "$a" in
            -i | -m) picture_args+=("$a"); value=1 ;;
            -s) picture_args+=("$a") ;;
            -*) ;;
            *) [ -n "$bed" ] || bed=$a ;;
        esac
    done
    status=0
    ../tools/render/talvo_render "${bed:-kep.bed}" ${picture_args[@]+"${picture_args[@]}"} -o sshot.png || status=$?
    [ "$status" = 0 ] || exit "$status"
    echo "picture: $root/build/demo/sshot.png"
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
# accepts connections.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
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
../player/talvo ${args[@]+"${args[@]}"} &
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
"$root/build/tools/tga2png" sshot.tga sshot.png
echo "screenshot: $root/build/demo/sshot.png"

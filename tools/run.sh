#!/usr/bin/env bash
# Builds everything and starts the viewer on the demo character (build/demo,
# the default description "kep.bed" and its motion "STAND_2"); arguments are
# passed on to the viewer. Without an X display it draws the viewer's start
# picture with talvo_render (or, where that is not built, runs the viewer
# under Xvfb and takes a screenshot) and saves it as build/demo/sshot.png.
# Installs the Debian packages it needs when they are missing and it runs as
# root.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

source tools/packages.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"

cd build/demo
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec ../player/talvo "$@"
fi

# No display: the headless renderer draws the viewer's start picture, where
# it is built (EGL); else the viewer under Xvfb and its screenshot.
if [ -x ../tools/render/talvo_render ]; then
    echo "run.sh: no X display to open a window on; drawing the viewer's picture with talvo_render instead"
    # The viewer's arguments that change the picture: the description (its
    # first plain argument), -i, -m and -s.
    bed= args=() value=
    for a in "$@"; do
        if [ -n "$value" ]; then args+=("$a"); value=; continue; fi
        case "$a" in
            -i | -m) args+=("$a"); value=1 ;;
            -s) args+=("$a") ;;
            -*) ;;
            *) [ -n "$bed" ] || bed=$a ;;
        esac
    done
    bed=${bed:-kep.bed}
    ../tools/render/talvo_render "$bed" "${args[@]}" -o sshot.png
    echo "picture: $root/build/demo/sshot.png"
    exit 0
fi

echo "run.sh: no X display to open a window on; running the viewer under Xvfb and saving a screenshot instead"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
viewer=
cleanup() {
    [ -n "$viewer" ] && kill "$viewer" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

rm -f sshot.tga
../player/talvo "$@" >/dev/null &
viewer=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name "TALVO Player" | head -1)
sleep 1
xdotool windowfocus --sync "$window" key w 2>/dev/null || xdotool key --window "$window" w
for _ in $(seq 50); do [ -s sshot.tga ] && break; sleep 0.1; done
sleep 0.5
"$root/build/tools/tga2png" sshot.tga sshot.png
echo "screenshot: $root/build/demo/sshot.png"

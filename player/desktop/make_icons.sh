#!/usr/bin/env bash
# Draws the icons of the desktop entry and of the MIME types with the
# project's own renderer: the demo character's thumbnail (the application
# and the description) and its shape file's (the shape), at each size of the
# icon theme. The pictures are kept in icons/; run this again after a change
# of the demo character or of the thumbnails' drawing.
#
#   player/desktop/make_icons.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: make_icons.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/demo_character" "$work" >/dev/null
for size in 16 24 32 48 64 128 256; do
    mkdir -p "$here/icons/$size"
    "$build/tools/render/talvo_render" --thumbnail "$size" "$work/kep.bed" "$here/icons/$size/character.png"
    "$build/tools/render/talvo_render" --thumbnail "$size" "$work/kep_real.iff" "$here/icons/$size/shape.png"
done

#!/usr/bin/env bash
# tools/run.sh as a user runs it, on the build tree given, from a folder of
# their own: the viewer's options pass through unchanged (-r and --frames
# take their values; --frames ends the viewer with status 0), a description
# named relative to that folder is found, and without a display the
# renderer draws the start picture with the viewer-only options left out.
#
#   run_test.sh BUILD_DIR        (under an X server: tests/x11/with_xvfb.sh)
set -uo pipefail
build=$1
script=$(cd "$(dirname "$0")/../.." && pwd)/tools/run.sh
export TALVO_BUILD_DIR=$build
work=$(mktemp -d /tmp/talvo-run-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0

# Runs the script in the user's folder; a generous time-out only catches a
# viewer that never ends.
run() {
    (cd "$work" && timeout 120 "$script" "$@") >"$work/out" 2>"$work/err"
}

expect() { # status, what, then the command's words
    local want=$1 what=$2
    shift 2
    run "$@"
    local status=$?
    if [ "$status" != "$want" ]; then
        echo "FAIL: $what: tools/run.sh $* exited $status, not $want"
        sed 's/^/  out: /' "$work/out" | tail -5
        sed 's/^/  err: /' "$work/err" | tail -5
        failures=$((failures + 1))
    fi
}

expect_text() { # file, text, what
    if ! grep -qF -- "$2" "$work/$1"; then
        echo "FAIL: $3: no '$2' in its $1:"
        sed 's/^/  /' "$work/$1" | tail -5
        failures=$((failures + 1))
    fi
}

expect 0 "a rate and a frame count" -r 10 --frames 3
expect 0 "a frame count" --frames 3

# A description relative to the user's folder, and the report naming it.
mkdir -p "$work/sub"
cp "$build/demo/"*.iff "$build/demo/kep.bed" "$work/sub/"
expect 0 "a relative description" sub/kep.bed -m WAVE -v --frames 1
expect_text out "using bed-file $work/sub/kep.bed" "a relative description"
expect_text out "current motion WAVE:" "a relative description"
expect 2 "a missing description after -r" -r x.bed
expect_text err "can't open $work/x.bed" "a missing description after -r"

# No display: the renderer's picture of the same command line.
rm -f "$build/demo/sshot.png"
(cd "$work" && env -u DISPLAY timeout 120 "$script" -r 10 --frames 3 -m WAVE sub/kep.bed) >"$work/out" 2>"$work/err"
status=$?
if [ "$status" != 0 ] || [ ! -s "$build/demo/sshot.png" ]; then
    echo "FAIL: no display: status $status, picture $(ls "$build/demo/sshot.png" 2>&1)"
    sed 's/^/  /' "$work/err" | tail -5
    failures=$((failures + 1))
fi
expect_text err "talvo_render: left out without a window: --frames" "no display"

[ "$failures" = 0 ] && echo "tools/run.sh: every case passed"
exit $((failures > 0))

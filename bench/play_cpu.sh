#!/usr/bin/env bash
# The viewer's share of one core while it plays: talvo started on a
# character in an X server, play turned on with key p, then the CPU time
# the process used (every thread, the renderer's included) over the wall
# time, read from /proc. Run under tests/x11/with_xvfb.sh. TALVO_PLAY_KEYS
# gives the keys pressed instead of p ("h p": the help text off, then play).
#
#   bench/play_cpu.sh talvo-binary character.bed [seconds] [talvo options...]
set -euo pipefail
talvo=$1 bed=$2 seconds=${3:-10}
shift 3 || shift $#

cd "$(dirname "$bed")"
"$talvo" "$(basename "$bed")" "$@" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true' EXIT
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^TALVO Player' | head -n 1)
xdotool windowfocus --sync "$window"
sleep 1 # start-up done
xdotool key ${TALVO_PLAY_KEYS:-p}
sleep 0.5

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
start_cpu=$(cpu) start_wall=$(date +%s.%N)
sleep "$seconds"
end_cpu=$(cpu) end_wall=$(date +%s.%N)
awk -v c0="$start_cpu" -v c1="$end_cpu" -v w0="$start_wall" -v w1="$end_wall" -v hz="$ticks" \
    'BEGIN { printf "%.1f\n", 100 * (c1 - c0) / hz / (w1 - w0) }'

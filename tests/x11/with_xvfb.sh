#!/usr/bin/env bash
# Runs a command against a private Xvfb server on a free display number, and
# stops the server when the command ends; the command's status is returned.
set -uo pipefail

work=$(mktemp -d /tmp/talvo-xvfb-XXXXXX)
# -displayfd: the server picks a free display (it claims a number by binding
# its socket, so servers started at once never share one) and writes the
# number once it accepts connections.
# -noreset: by default the server resets whenever its last client leaves and
# drops any client that connected in that moment. The tests run many short
# clients (the viewer, every xdotool call), so one of them now and then found
# no display ("failed to open display", "Can't open display") on a busy
# machine.
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work"' EXIT

# Up to a minute: a loaded machine can be slow to start it; a server that
# ends (no display free, a bad option) ends the wait at once.
for _ in $(seq 1200); do
    [ -s "$work/display" ] && break
    kill -0 $server 2>/dev/null || break
    sleep 0.05
done
display=$(head -n 1 "$work/display" 2>/dev/null)
if [ -z "$display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

DISPLAY=":$display" "$@"

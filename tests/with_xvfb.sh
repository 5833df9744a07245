#!/usr/bin/env bash
# Runs a command on a private Xvfb server, optionally with the openbox window manager,
# and stops what it started by process id, whatever the command's outcome.
# Usage: tests/with_xvfb.sh [--wm] command [args...]
set -euo pipefail

with_wm=0
if [[ "${1:-}" == --wm ]]; then
    with_wm=1
    shift
fi

pids=()
stop() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
trap stop EXIT

# Xvfb picks a free display itself and writes its number to the pipe.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
pids+=($!)
read -r -t 20 display <"$fifo" || { echo "Xvfb did not start" >&2; rm -f "$fifo"; exit 1; }
rm -f "$fifo"
export DISPLAY=":$display"

if [[ $with_wm == 1 ]]; then
    openbox --sm-disable >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.05
    done
fi

"$@"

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
[[ $# -ge 1 ]] || { echo "usage: tests/with_xvfb.sh [--wm] command [args...]" >&2; exit 2; }

pids=()
scratch=
stop() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    [[ -z $scratch ]] || rm -rf "$scratch"
}
trap stop EXIT

stop_servers() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}

# Xvfb picks a free display itself and writes its number to the pipe. The pipe lives in a
# folder of our own, so no other process can take its name between making and opening it.
scratch=$(mktemp -d)

# Starts Xvfb, and openbox when asked; false when the display gives no sign of life. Under
# a full parallel test run a fresh display has now and then refused its first client, so a
# display that fails is stopped and another one started, up to three times.
start_display() {
    local fifo="$scratch/displayfd.$1"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>"$scratch/xvfb.log" &
    pids+=($!)
    read -r -t 20 display <"$fifo" || { echo "Xvfb did not start:" >&2; cat "$scratch/xvfb.log" >&2; return 1; }
    export DISPLAY=":$display"
    [[ $with_wm == 1 ]] || return 0
    openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 200); do
        if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
            return 0
        fi
        kill -0 "${pids[-1]}" 2>/dev/null || break
        sleep 0.05
    done
    echo "openbox did not come up on $DISPLAY (it ended, or gave no sign for 10 s):" >&2
    cat "$scratch/openbox.log" >&2
    return 1
}

started=0
for attempt in 1 2 3; do
    if start_display "$attempt"; then
        started=1
        break
    fi
    stop_servers
done
[[ $started == 1 ]] || exit 1

"$@"

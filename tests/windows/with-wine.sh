#!/usr/bin/env bash
# Runs a command with a private, fresh Wine prefix and its own wineserver, and removes
# both afterwards, whatever the command's outcome. The command needs a DISPLAY.
# Usage: tests/windows/with-wine.sh command [args...]
set -euo pipefail
# Debian's wine64 package installs its loader and server here, off PATH.
export PATH=$PATH:/usr/lib/wine

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tevrin-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

server=
stop() {
    if [[ -n $server ]]; then
        # The server ends every Wine process of this prefix, then itself.
        wineserver --kill 2>/dev/null || kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$WINEPREFIX"
}
trap stop EXIT

# A foreground server, so it has a process id of ours to stop.
wineserver --foreground --persistent &
server=$!
wine64 wineboot --init >/dev/null 2>&1
"$@"

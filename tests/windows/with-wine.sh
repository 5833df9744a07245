#!/usr/bin/env bash
# Runs a command with a private, fresh Wine prefix and its own wineserver, and removes
# both afterwards, whatever the command's outcome. The command needs a DISPLAY.
# Usage: tests/windows/with-wine.sh command [args...]
set -euo pipefail
# Debian's wine64 package installs its loader and server here, off PATH.
export PATH=$PATH:/usr/lib/wine

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tevrin-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: nothing here needs them, and their installers would ask. No menu
# builder: it would copy the prefix's shortcuts and file types into the desktop's menus
# under $HOME, outside the prefix.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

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
trap 'exit 143' TERM
trap 'exit 130' INT

# The prefix is made by a server that ends by itself once the set-up is complete; while it
# runs, services started later find the service manager half made and wait for it.
wine64 wineboot --init >/dev/null 2>&1
# Windows has Arial, which the windows ask for; here its metric-compatible stand-in answers
# to that name, as fontconfig makes it do for the Linux program.
wine64 reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'Liberation Sans' /f \
    >/dev/null 2>&1
timeout 120 wineserver --wait || wineserver --kill

# A foreground server for the command, so it has a process id of ours to stop.
wineserver --foreground --persistent &
server=$!
# The service manager and its services start now, so that no test's output pipe is held
# open by them.
wine64 cmd /c exit </dev/null >/dev/null 2>&1
"$@"

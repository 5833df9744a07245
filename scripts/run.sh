#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tevrin (with no display: a scripted visit on a
# virtual one, with screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build
cmake --preset app >/dev/null
cmake --build --preset app -j "$(nproc)" --target tevrin
# Without a usable display, a short scripted visit on a virtual one shows that it works.
if [[ -z ${WAYLAND_DISPLAY:-} ]] && { [[ -z ${DISPLAY:-} ]] || { command -v xdpyinfo >/dev/null && ! xdpyinfo >/dev/null 2>&1; }; }; then
    scripts/install-deps.sh headless
    exec python3 scripts/headless-visit.py build/app/startup/tevrin build/headless-visit
fi
exec build/app/startup/tevrin "$@"

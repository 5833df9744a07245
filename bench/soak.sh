#!/usr/bin/env bash
# Soak run of the release build: 32,767 characters in the plain box, the timer running for
# 10 minutes (or $1 minutes); prints resident memory at the start and the end.
# Usage: bench/soak.sh [minutes] [--edit-every SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TEVRIN_BUILD_DIR:-build/release}
if [[ $build == build/release ]]; then
    cmake --preset release >/dev/null
else
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target tevrin >/dev/null
exec python3 bench/soak.py "$build/startup/tevrin" "${1:-10}" "${@:2}"

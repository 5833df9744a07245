#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tevrin.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target tevrin
exec build/release/startup/tevrin "$@"

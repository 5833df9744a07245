#!/usr/bin/env bash
# Makes the README's screenshots of the three windows, docs/screenshots/*.png, from the
# scripted visit on a private virtual display (each picture cropped to its window).
# Usage: scripts/make-screenshots.sh [build-dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

scripts/install-deps.sh headless
if [[ $build == build/release ]]; then
    cmake --preset release >/dev/null
else
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target tevrin >/dev/null
python3 scripts/headless-visit.py "$build/startup/tevrin" docs/screenshots
# Smaller files, same pixels: no timestamps or other chunks that change on every run.
for png in docs/screenshots/*.png; do
    convert "$png" -strip -define png:compression-level=9 "$png"
done

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
jobs=$(nproc)
# Sanitizer reports name functions through LLVM's symbolizer, which Debian installs versioned.
if [[ -z ${ASAN_SYMBOLIZER_PATH:-} ]] && command -v llvm-symbolizer-14 >/dev/null; then
    export ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer-14)
fi

cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

# In CI, as root: the Debian package installs with apt-get, starts, and is removed again.
if [[ -n ${CI:-} && $(id -u) -eq 0 ]]; then
    packaging/check-package.sh cpack build/default/CPackConfig.cmake build/default/package-install --install
fi

# The exact text box's fuzzer (clang, AddressSanitizer), run briefly on a fresh corpus.
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs" --target exact_text_box_fuzz
mkdir -p build/fuzz/corpus
ASAN_OPTIONS=detect_leaks=0 build/fuzz/tests/fuzz/exact_text_box_fuzz \
    -max_total_time=30 -max_len=512 -print_final_stats=1 build/fuzz/corpus

# Windows: tevrin.exe, its tests under Wine, and the portable ZIP unzipped and visited. The
# first run also builds Qt for Windows into build/qt6-mingw/ (about 45 CPU-minutes); later
# runs reuse it.
JOBS=$jobs scripts/build-windows.sh

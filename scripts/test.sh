#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
jobs=$(nproc)

# The format first: cheap, and it fails before anything is built. The tree's own C++ files,
# as .clang-format says; each place that differs is named.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror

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

# The threads under ThreadSanitizer: the filter's and the page warmer's, with their tests
# alone (a minute or so).
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

# In CI, as root: the Debian package installs with apt-get, starts, and is removed again.
if [[ -n ${CI:-} && $(id -u) -eq 0 ]]; then
    packaging/check-package.sh cpack build/default/CPackConfig.cmake build/default/package-install --install
fi

# The exact text view's fuzzer (clang, AddressSanitizer and LeakSanitizer), from the seeds
# kept in tests/fuzz/corpus: copied, so that what the run adds stays out of the tree. Two
# workers of up to 100,000 runs or 150 s each. Without the leak check a worker did about
# 10,400 runs in 45 s as measured, with it about 3,100 (libFuzzer looks for leaks after
# every input whose allocations and frees differ, and Qt's caches make that often); faults
# were found within seconds to 21,000 runs from an empty corpus, and the seeds hold each one
# found so far. Other libraries' leaks are suppressed as in the asan preset. A failing
# worker's log is printed.
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs" --target exact_text_view_fuzz
rm -rf build/fuzz/corpus build/fuzz/run
mkdir -p build/fuzz/corpus build/fuzz/run
cp tests/fuzz/corpus/* build/fuzz/corpus/
fuzzed=0
(cd build/fuzz/run && LSAN_OPTIONS="suppressions=$PWD/../../../tests/lsan.supp:print_suppressions=0" \
    ../tests/fuzz/exact_text_view_fuzz \
    -jobs=2 -workers=2 -runs=100000 -max_total_time=150 -max_len=512 -print_final_stats=1 ../corpus) || fuzzed=$?
if ((fuzzed != 0)); then
    # libFuzzer prints each worker's log as the worker ends, so the failing one may be far
    # above the end of the output: it comes again here, last, with the input that failed
    # (as base64: `base64 -d > crash` and run the target on that file to see it again).
    for log in build/fuzz/run/fuzz-*.log; do
        if grep -qE '^==[0-9]+==|^(INFO: )?(deadly|crash|leak|oom|timeout)|expectation failed|ERROR' "$log"; then
            echo "==== $log (the end)"
            tail -n 200 "$log"
        fi
    done
    for input in build/fuzz/run/{crash,leak,oom,timeout,slow-unit}-*; do
        [[ -e $input ]] || continue
        echo "==== $input, as base64"
        base64 -w 0 "$input"
        echo
    done
    echo "the fuzzer failed (exit status $fuzzed)" >&2
    exit 1
fi

# Windows: tevrin.exe, its tests under Wine, and the portable ZIP unzipped and visited. The
# first run also builds Qt for Windows into build/qt6-mingw/ (about 25 minutes on 2 cores);
# later runs reuse it.
JOBS=$jobs scripts/build-windows.sh

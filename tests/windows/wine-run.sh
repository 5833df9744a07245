#!/usr/bin/env bash
# Runs a Windows program under Wine as ctest runs a Linux one (the cross-compiling emulator
# of the Windows build): same arguments, exit code and output.
# Usage: tests/windows/wine-run.sh program.exe [args...]
set -euo pipefail
# Debian's wine64 package installs its loader and server here, off PATH.
export PATH=$PATH:/usr/lib/wine
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z ${WINEPREFIX:-} ]]; then
    echo "wine-run.sh: no WINEPREFIX; run the tests under tests/windows/with-wine.sh," \
         "which makes a private one (your own Wine prefix stays untouched)" >&2
    exit 2
fi
source_dir=$(cd "$here/../.." && pwd)

windows_path() {
    local path
    path=$(realpath -m "$1")
    printf 'Z:%s' "${path//\//\\}"
}

# The Qt and MinGW runtime DLLs, found where they were built and installed.
if [[ -z ${WINEPATH:-} ]]; then
    compiler=x86_64-w64-mingw32-g++-posix
    dirs=(
        "$source_dir/build/qt6-mingw/install/bin"
        "$(dirname "$("$compiler" -print-file-name=libstdc++-6.dll)")"
        "$(dirname "$("$compiler" -print-file-name=libwinpthread-1.dll)")"
    )
    paths=()
    for dir in "${dirs[@]}"; do
        paths+=("$(windows_path "$dir")")
    done
    WINEPATH=$(IFS=';' && echo "${paths[*]}")
    export WINEPATH
fi

# Wine keeps the host's QT_* variables from Windows programs and hands over WINEQT_* instead.
while IFS= read -r name; do
    export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_' || true)
# QtTest writes to the debugger channel unless told otherwise, and Wine shows none of it.
export WINEQT_FORCE_STDERR_LOGGING=1
export WINEDEBUG=${WINEDEBUG:--all}

exec wine64 "$@"

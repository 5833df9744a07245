#!/usr/bin/env bash
# Installs the Debian packages that building, running or testing Tevrin needs and
# that are missing. Installs nothing, and needs no root, when everything is present.
set -euo pipefail

usage() {
    echo "usage: scripts/install-deps.sh build|test|headless|windows" >&2
    echo "  build     what building and running Tevrin needs" >&2
    echo "  test      that, and what the test command needs (scripts/test.sh)" >&2
    echo "  headless  that, and a virtual display for a run without one (scripts/run.sh)" >&2
    echo "  windows   that, and what the Windows build and its tests under Wine need" >&2
    echo "            (scripts/build-windows.sh; the test command runs it too)" >&2
    exit 2
}
[[ $# -eq 1 && $1 =~ ^(build|test|headless|windows)$ ]] || usage

build_packages=(
    build-essential cmake pkg-config
    qt6-base-dev libgl-dev libxcb1-dev
    fonts-liberation
)
# A run without a display (scripts/run.sh) shows the program on a virtual one.
headless_packages=(
    xvfb openbox xdotool x11-utils imagemagick python3
)
test_packages=(
    libgtest-dev libbenchmark-dev qt6-base-private-dev
    xvfb openbox xdotool xclip x11-utils imagemagick
    clang libclang-rt-14-dev llvm-14 clang-format-14
    clang-19 libclang-rt-19-dev
    python3 dpkg-dev file time
    appstream desktop-file-utils lintian bash-completion
    weston qt6-wayland xwayland
)
# The Windows build: MinGW-w64, Wine, NSIS for the installer, and what building Debian's
# qt6-base and googletest sources for Windows needs (the Linux Qt's tools, Ninja,
# dpkg-source); the tests under Wine run on a virtual display.
windows_packages=(
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
    wine64 ninja-build dpkg-dev xz-utils qt6-base-dev-tools googletest nsis
    xvfb openbox xdotool xclip x11-utils python3
)

wanted=("${build_packages[@]}")
[[ $1 == test ]] && wanted+=("${test_packages[@]}" "${windows_packages[@]}")
[[ $1 == windows ]] && wanted+=("${windows_packages[@]}")
[[ $1 == headless ]] && wanted+=("${headless_packages[@]}")

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
    sudo=()
else
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

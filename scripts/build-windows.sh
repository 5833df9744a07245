#!/usr/bin/env bash
# Builds Tevrin for 64-bit Windows with MinGW-w64, runs its tests under Wine and makes the
# portable ZIP build/windows/tevrin-1.0.0-win64.zip and, from it, the installer
# build/windows/tevrin-1.0.0-win64-setup.exe (NSIS).
#
# There is no Qt for Windows in Debian, so the first run builds Debian's own qt6-base source
# (the same version as the installed Linux Qt, whose tools it uses) into build/qt6-mingw/;
# later runs reuse it. GoogleTest is built for Windows from Debian's googletest sources.
#
# Usage: scripts/build-windows.sh [--no-tests]
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
run_tests=1
[[ ${1:-} == --no-tests ]] && run_tests=0

jobs=${JOBS:-$(nproc)}
toolchain=$source_dir/cmake/mingw-w64-x86_64.cmake
cache=$source_dir/build/qt6-mingw
build=$source_dir/build/windows

stage_started=$SECONDS
stage_name=
# Prints how long the stage that ends took, and starts the next one (none for "").
stage() {
    local now=$SECONDS
    if [[ -n $stage_name ]]; then
        echo "== ${stage_name}: $((now - stage_started)) s"
    fi
    stage_name=$1
    stage_started=$now
    if [[ -n $stage_name ]]; then
        echo "== $stage_name"
    fi
}

stage "packages"
scripts/install-deps.sh windows

# The Windows Qt must match the host tools (moc, rcc, uic) exactly.
qt_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
qt_configure=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    # A desktop utility needs none of these.
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_network=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF
    # The dfsg tarball has no wintab sources.
    -DFEATURE_tabletevent=OFF
    # The windows platform plugin of this version does not compile without it.
    -DFEATURE_opengl=ON
)
qt_stamp="$qt_version ${qt_configure[*]} $(sha256sum "$toolchain" | cut -c1-16)"
qt_prefix=$cache/install

# Prints every hundredth step of a long build, so that a log shows it is still going.
progress() {
    tee "$1" | awk '/^\[[0-9]+00\// { print "   " $1; fflush() }'
}

qt_build=
if [[ -f $cache/stamp && $(cat "$cache/stamp") == "$qt_stamp" ]]; then
    qt_build=
elif [[ -f $cache/building && $(cat "$cache/building") == "$qt_stamp" && -f $cache/build/build.ninja ]]; then
    # An interrupted build of the same Qt goes on where it stopped.
    qt_build=resume
else
    qt_build=fresh
fi
if [[ $qt_build == fresh ]]; then
    stage "Qt $qt_version for Windows: source"
    rm -rf "$cache"
    mkdir -p "$cache/apt/lists/partial" "$cache/apt/archives/partial" "$cache/source"
    # A private apt configuration with deb-src lines for the Debian archives apt already
    # uses, so the system's own sources stay untouched.
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
            'Created-By: Packages' 'Origin: Debian' | sort -u \
        | sed 's|^|deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] |' \
        > "$cache/apt/sources.list"
    if [[ ! -s $cache/apt/sources.list ]]; then
        suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
             "http://deb.debian.org/debian $suite main" > "$cache/apt/sources.list"
    fi
    apt_private=(
        -o Dir::Etc::SourceList="$cache/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists="$cache/apt/lists" -o Dir::Cache="$cache/apt"
        -o Debug::NoLocking=1
    )
    apt-get "${apt_private[@]}" update -qq
    (cd "$cache/source" && apt-get "${apt_private[@]}" source -qq "qt6-base=$qt_version")
    qt_source=$(find "$cache/source" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*')

    stage "Qt $qt_version for Windows: configure"
    echo "$qt_stamp" > "$cache/building"
    cmake -G Ninja -S "$qt_source" -B "$cache/build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
        "${qt_configure[@]}" > "$cache/configure.log" 2>&1 \
        || { tail -50 "$cache/configure.log"; exit 1; }
fi
if [[ -n $qt_build ]]; then
    stage "Qt $qt_version for Windows: build (log: $cache/build.log)"
    nice -n 10 cmake --build "$cache/build" -j "$jobs" 2>&1 | progress "$cache/build.log" \
        || { tail -50 "$cache/build.log"; exit 1; }
    cmake --install "$cache/build" > "$cache/install.log" 2>&1
    # Only the installed Qt is kept: the build tree and the source are a few GB.
    rm -rf "$cache/build" "$cache/source" "$cache/apt" "$cache/building"
    echo "$qt_stamp" > "$cache/stamp"
fi

gtest_prefix=$source_dir/build/googletest-mingw
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
if [[ ! -f $gtest_prefix/stamp || $(cat "$gtest_prefix/stamp") != "$gtest_version" ]]; then
    stage "GoogleTest $gtest_version for Windows"
    rm -rf "$gtest_prefix"
    mkdir -p "$gtest_prefix"
    cmake -G Ninja -S /usr/src/googletest -B "$gtest_prefix/build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$gtest_prefix/install" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF > "$gtest_prefix/configure.log" 2>&1 \
        || { tail -50 "$gtest_prefix/configure.log"; exit 1; }
    nice -n 10 cmake --build "$gtest_prefix/build" -j "$jobs" > "$gtest_prefix/build.log" 2>&1 \
        || { tail -50 "$gtest_prefix/build.log"; exit 1; }
    cmake --install "$gtest_prefix/build" > /dev/null
    rm -rf "$gtest_prefix/build"
    echo "$gtest_version" > "$gtest_prefix/stamp"
fi

stage "Tevrin for Windows: configure and build"
cmake --preset windows > /dev/null
nice -n 10 cmake --build --preset windows -j "$jobs"

if [[ $run_tests == 1 ]]; then
    stage "Tevrin for Windows: tests under Wine, the ZIP, the installer and their visits"
    # One X server with a window manager and one Wine prefix for the tests; they run one at
    # a time (the preset says so) because the window tests take the keyboard focus. The ZIP's
    # and the installer's visits bring their own server and prefix.
    tests/with_xvfb.sh --wm tests/windows/with-wine.sh ctest --preset windows
else
    stage "Tevrin for Windows: the ZIP and the installer"
    cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$build" > /dev/null
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    packaging/windows/make-installer.sh "$build/tevrin-$version-win64.zip" \
        "$build/tevrin-path.exe" "$version" "$build/tevrin-$version-win64-setup.exe"
fi
stage ""
echo "Made $(ls "$build"/tevrin-*-win64.zip)"
echo "     $(ls "$build"/tevrin-*-win64-setup.exe)"

#!/usr/bin/env bash
# Makes the Debian package and checks it as the ecosystem does: what it holds and depends
# on, lintian, desktop-file-validate on the menu entry and appstreamcli on the metainfo.
# With --install (as root, e.g. in CI) also installs it with apt-get, starts the installed
# tevrin on a private X server until its window shows, and removes the package again.
set -euo pipefail

usage() {
    echo "usage: packaging/check-package.sh CPACK CPACK-CONFIG OUT-DIR [--install]" >&2
    echo "  CPACK         the cpack program, e.g. cpack" >&2
    echo "  CPACK-CONFIG  CPackConfig.cmake of a configured build directory" >&2
    echo "  OUT-DIR       where the package is made (emptied first)" >&2
    echo "  --install     also install the package, start it, and remove it (root)" >&2
    exit 2
}
[[ $# -ge 3 && $# -le 4 ]] || usage
cpack=$1 config=$2 out=$3 install=${4:-}
[[ -z $install || $install == --install ]] || usage
command -v "$cpack" >/dev/null || { echo "not a program: $cpack" >&2; usage; }
[[ -f $config ]] || { echo "no such file: $config" >&2; usage; }
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$out"
"$cpack" -G DEB --config "$config" -B "$out" >"$out.log" 2>&1 || { cat "$out.log"; exit 1; }
deb=$(echo "$out"/tevrin_*.deb)
[[ -f $deb ]] || { echo "no package made in $out"; exit 1; }
echo "package: $deb"

fail=0
contents=$(dpkg-deb -c "$deb")
expected=(./usr/bin/tevrin ./usr/bin/tevrin-convert ./usr/share/applications/tevrin.desktop
          ./usr/share/metainfo/example.tevrin.tevrin.metainfo.xml
          ./usr/share/man/man1/tevrin.1.gz ./usr/share/man/man1/tevrin-convert.1.gz
          ./usr/share/doc/tevrin/changelog.gz ./usr/share/doc/tevrin/copyright
          ./usr/share/bash-completion/completions/tevrin-convert)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/tevrin.png")
done
for path in "${expected[@]}"; do
    grep -q " $path\$" <<<"$contents" || { echo "missing from the package: $path"; fail=1; }
done

# The menu entry names the program, its icon and its command.
desktop=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/tevrin.desktop)
for line in "Name=Tevrin" "Exec=tevrin" "Icon=tevrin" "Type=Application" "Categories=.*Utility;" "Comment=."; do
    grep -q "^$line" <<<"$desktop" || { echo "the menu entry lacks $line"; fail=1; }
done

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == tevrin ]] || { echo "Package: $(field Package)"; fail=1; }
[[ $(field Version) == 1.0.0 ]] || { echo "Version: $(field Version)"; fail=1; }
for dependency in libqt6widgets6 libqt6gui6 libc6 qt6-qpa-plugins fonts-liberation; do
    grep -q "\b$dependency\b" <<<"$(field Depends)" \
        || { echo "Depends lacks $dependency: $(field Depends)"; fail=1; }
done
[[ $fail == 0 ]] || exit 1
echo "Depends: $(field Depends)"

# The three checks that distributions and software centres run.
root="$out/root"
mkdir -p "$root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/tevrin.desktop" \
    || { echo "desktop-file-validate rejects the menu entry"; fail=1; }
# validate-tree also finds the menu entry that the metainfo names; the network is not asked.
appstreamcli validate-tree --no-net "$root" >"$out/appstream.log" 2>&1 \
    || { cat "$out/appstream.log"; echo "appstreamcli rejects the metainfo"; fail=1; }
# lintian says when it runs as root; that is no finding.
lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2) \
    || { echo "lintian reports errors or warnings"; fail=1; }
[[ $fail == 0 ]] || exit 1
echo "lintian, desktop-file-validate and appstreamcli accept the package"

if [[ $install == --install ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$(realpath "$deb")" >/dev/null
    trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tevrin >/dev/null' EXIT
    # The installed program, found on PATH, brings up its splash.
    "$here/../tests/with_xvfb.sh" --wm bash -c '
        tevrin & pid=$!
        timeout 20 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null; found=$?
        kill "$pid"; wait "$pid" 2>/dev/null
        exit "$found"' || { echo "the installed tevrin showed no window"; exit 1; }
    echo "installed and started: $(command -v tevrin)"
    [[ $(printf 'Tevrin\n' | tevrin-convert encrypt | tevrin-convert decrypt) == Tevrin ]] \
        || { echo "the installed tevrin-convert does not convert"; exit 1; }
    echo "installed and converting: $(command -v tevrin-convert)"
fi

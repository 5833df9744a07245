#!/usr/bin/env bash
# Makes the Debian package and checks what it holds and what it depends on; with
# --install (as root, e.g. in CI) also installs it with apt-get, starts the installed
# tevrin on a private X server until its window shows, and removes the package again.
# Usage: packaging/check-package.sh cpack CPackConfig.cmake out-dir [--install]
set -euo pipefail
cpack=$1 config=$2 out=$3 install=${4:-}
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$out"
"$cpack" -G DEB --config "$config" -B "$out" >"$out.log" 2>&1 || { cat "$out.log"; exit 1; }
deb=$(echo "$out"/tevrin_*.deb)
[[ -f $deb ]] || { echo "no package made in $out"; exit 1; }
echo "package: $deb"

fail=0
contents=$(dpkg-deb -c "$deb")
expected=(./usr/bin/tevrin ./usr/share/applications/tevrin.desktop)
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
fi

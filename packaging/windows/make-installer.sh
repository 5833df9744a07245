#!/usr/bin/env bash
# Makes the Windows installer from the portable ZIP, with NSIS: the same files, which the
# installer puts in place and its uninstaller takes out again one by one, the program's icon
# and version, the copyright as the licence page, and tevrin-path.exe (built beside
# tevrin.exe), with which both add the install folder to PATH and take it out again.
# Usage: packaging/windows/make-installer.sh ZIP TEVRIN-PATH.EXE VERSION SETUP.EXE
set -euo pipefail
usage() {
    echo "usage: packaging/windows/make-installer.sh ZIP TEVRIN-PATH.EXE VERSION SETUP.EXE" >&2
    exit 2
}
[[ $# == 4 && -f $1 && -f $2 && $3 =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || usage
zip=$(realpath "$1") path_tool=$(realpath "$2") version=$3 out=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
command -v makensis >/dev/null || { echo "makensis is missing (Debian package nsis)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tevrin-installer.XXXXXX")
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work/zip"
tops=("$work"/zip/*)
[[ ${#tops[@]} == 1 && -d ${tops[0]} ]] || { echo "the ZIP holds more than one folder" >&2; exit 1; }
program=${tops[0]}
[[ $program != *'$'* ]] || { echo "no \$ in the build path, please: NSIS reads it as a variable" >&2; exit 1; }

# The File lines, folder by folder; the uninstaller's lines: each file, then each folder,
# the deepest first.
windows() { printf '%s' "${1//\//\\}"; }
(
    cd "$program"
    find . -type d | sed 's|^\./\?||' | LC_ALL=C sort | while read -r dir; do
        echo "SetOutPath \"\$INSTDIR${dir:+\\$(windows "$dir")}\""
        find "./$dir" -mindepth 1 -maxdepth 1 -type f | sed 's|^\./\?/\?||' | LC_ALL=C sort \
            | while read -r file; do echo "File \"$program/$file\""; done
    done
) >"$work/files.nsh"
(
    cd "$program"
    find . -type f | sed 's|^\./||' | LC_ALL=C sort \
        | while read -r file; do echo "Delete \"\$INSTDIR\\$(windows "$file")\""; done
    find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort -r \
        | while read -r dir; do echo "RMDir \"\$INSTDIR\\$(windows "$dir")\""; done
) >"$work/unfiles.nsh"
size_kb=$(du -sk --apparent-size "$program" | cut -f1)

# The licence page: the copyright and licence of the program from the Debian copyright file
# (its "Files: *" paragraph), with Windows line breaks.
awk -v version="$version" '
    /^Files: \*$/ { ours = 1; next }
    /^$/ { ours = 0 }
    ours && /^Copyright: / { sub(/^Copyright: /, ""); printf "Tevrin %s\r\nCopyright (C) %s\r\n", version, $0 }
    ours && /^ / { sub(/^ /, ""); body = body (body == "" ? "" : " ") $0 }
    END { if (body == "") exit 1; printf "\r\n%s\r\n", body }
' "$source_dir/packaging/copyright" >"$work/licence.txt" \
    || { echo "no licence text in packaging/copyright" >&2; exit 1; }

mkdir -p "$(dirname "$out")"
makensis -V2 -INPUTCHARSET UTF8 \
    -DVERSION="$version" -DVERSION4="$version.0" \
    -DFILES="$work/files.nsh" -DUNFILES="$work/unfiles.nsh" -DSIZE_KB="$size_kb" \
    -DPATH_TOOL="$path_tool" \
    -DICON="$source_dir/resources/tevrin.ico" -DLICENCE="$work/licence.txt" \
    -DOUTFILE="$out" "$here/tevrin.nsi"
[[ -f $out ]] || { echo "makensis made no $out" >&2; exit 1; }

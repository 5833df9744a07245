#!/usr/bin/env bash
# tevrin-convert.exe from the portable ZIP, as a user runs it: unzipped into an empty
# folder and run under Wine with nothing else on its path, through pipes and with files.
# Usage (in a Wine prefix of its own): tests/windows/convert_zip.sh tevrin-<version>-win64.zip
set -euo pipefail
[[ $# == 1 && -f $1 ]] || { echo "usage: tests/windows/convert_zip.sh ZIP" >&2; exit 2; }
export PATH=$PATH:/usr/lib/wine
unset WINEPATH

folder=$(mktemp -d "${TMPDIR:-/tmp}/tevrin-convert-zip.XXXXXX")
trap 'rm -rf "$folder"' EXIT
unzip -q "$1" -d "$folder"
program=$(echo "$folder"/tevrin-*-win64/tevrin-convert.exe)
[[ -f $program ]] || { echo "no tevrin-convert.exe in the ZIP"; exit 1; }
cd "$folder"
convert() { wine64 "$program" "$@"; }

fail=0
check() { # name, expected, actual
    if [[ $2 != "$3" ]]; then
        echo "FAIL $1: expected $(printf %q "$2"), got $(printf %q "$3")"
        fail=1
    else
        echo "ok   $1"
    fi
}

# A pipe in and out, every line break kept exactly.
printf 'Gr\xc3\xbc\xc3\x9fe\r\nzwei\rdrei\n\xe2\x82\xac 5\n' >plain.txt
encrypted=$(convert encrypt <plain.txt | od -An -tx1 | tr -d ' \n')
check "pipe: encrypted bytes" "4974c3bec3a1670f0c7c79676b0f6674676b0ce2" "${encrypted:0:40}"
convert encrypt <plain.txt | convert decrypt >back.txt
check "pipe: round trip" "$(od -An -tx1 plain.txt)" "$(od -An -tx1 back.txt)"

# Files: -o replaces the file only after a whole conversion.
printf 'old\n' >out.txt
convert -e plain.txt -o out.txt
convert -d out.txt >back2.txt
check "file: round trip through -o" "$(od -An -tx1 plain.txt)" "$(od -An -tx1 back2.txt)"
printf 'old\n' >kept.txt
printf 'fine, then \xc3\xbe\n' >bad.txt
status=0
convert encrypt bad.txt -o kept.txt 2>err.txt || status=$?
check "failed -o: exit status" 1 "$status"
check "failed -o: old file kept" "old" "$(cat kept.txt)"
check "failed -o: message" \
    "tevrin-convert: bad.txt: “þ” (U+00FE) at character 12 (line 1, column 12) cannot be encrypted" \
    "$(tr -d '\r' <err.txt)"
check "failed -o: no file left beside it" "back.txt back2.txt bad.txt err.txt kept.txt out.txt plain.txt" \
    "$(LC_ALL=C ls | grep -v '^tevrin-' | tr '\n' ' ' | sed 's/ $//')"

# A device is written into, as cmd's > does, never replaced.
status=0
convert -e plain.txt -o NUL || status=$?
check "-o NUL: exit status" 0 "$status"
check "-o NUL: no file made" "" "$(LC_ALL=C ls | grep -i '^nul' || true)"

status=0
convert 2>/dev/null || status=$?
check "no direction: exit status" 2 "$status"
check "--version" "tevrin-convert (Tevrin) 1.0.0" "$(convert --version | head -n1)"
exit $fail

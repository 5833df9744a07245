#!/usr/bin/env bash
# Completes tevrin-convert command lines as bash-completion does on Tab and checks what is
# offered: the direction first, then options and files.
# Usage: packaging/check-completion.sh COMPLETION-FILE
set -uo pipefail
[[ $# == 1 && -f $1 ]] || { echo "usage: packaging/check-completion.sh COMPLETION-FILE" >&2; exit 2; }
completion=$(realpath "$1")
framework=/usr/share/bash-completion/bash_completion
[[ -f $framework ]] || { echo "bash-completion is not installed ($framework)"; exit 1; }

folder=$(mktemp -d "${TMPDIR:-/tmp}/tevrin-completion.XXXXXX")
trap 'rm -rf "$folder"' EXIT
cd "$folder"
mkdir notes
touch notes.txt old.tev ./-dash.txt

# Prints what Tab offers for LINE (the cursor at its end), sorted, one line.
offered() {
    bash --norc --noprofile -c '
        source "$1" && source "$2" || exit 1
        # Outside a real Tab press compopt has nothing to set.
        compopt() { :; }
        line=$3
        read -ra COMP_WORDS <<<"$line"
        [[ $line == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=$line COMP_POINT=${#line}
        _tevrin_convert tevrin-convert "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " " | sed "s/ $//"' \
        _ "$framework" "$completion" "$1"
}

files="-dash.txt notes notes.txt old.tev"
options="--code-page --decrypt --encrypt --help --output= --strict --version -d -e -o"
cases=(
    # line | offered
    "tevrin-convert |decrypt encrypt"
    "tevrin-convert e|encrypt"
    "tevrin-convert encrypt |$files"
    "tevrin-convert decrypt no|notes notes.txt"
    "tevrin-convert -|$options"
    "tevrin-convert --st|--strict"
    "tevrin-convert --out|--output="
    "tevrin-convert encrypt --|--code-page --output= --strict"
    "tevrin-convert -e -|--code-page --output= --strict -o"
    "tevrin-convert -e |$files"
    "tevrin-convert --decrypt notes.txt o|old.tev"
    "tevrin-convert -o |$files"
    "tevrin-convert --output=|$files"
    "tevrin-convert -eo |$files"
    "tevrin-convert -o old.tev |decrypt encrypt"
    "tevrin-convert --output old.tev -|$options"
    "tevrin-convert decrypt -- -|-dash.txt"
    "tevrin-convert --help |"
)

fail=0
for case in "${cases[@]}"; do
    line=${case%%|*} expected=${case#*|}
    actual=$(offered "$line")
    if [[ $actual == "$expected" ]]; then
        echo "ok   '$line'"
    else
        echo "FAIL '$line': expected '$expected', got '$actual'"
        fail=1
    fi
done
exit $fail

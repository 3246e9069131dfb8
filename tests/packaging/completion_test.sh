#!/usr/bin/env bash
# Completes a few command lines with the installed completion script against the real tool.
# Usage: completion_test.sh COMPLETION_SCRIPT VOLARIN
set -uo pipefail
completion=$1
volarin=$2
source "$completion"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/finger.png" "$work/firmware.bin"

failures=0
# expect "WORDS TO COMPLETE" "EXPECTED CANDIDATES, SORTED": the last word is the one completed.
expect() {
    local line=$1 wanted=$2
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_WORDS[0]=$volarin
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _volarin
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
    if [ "$got" != "$wanted" ]; then
        echo "FAILED: '$line' completed to '$got', expected '$wanted'"
        failures=$((failures + 1))
    fi
}

expect "volarin ca" "capture"
expect "volarin b" "base-interface bytes"
expect "volarin memory " "read size write"
expect "volarin secret set" "set-code"
expect "volarin capture --d" "--dark --dose"
expect "volarin capture --interface 3 --w" "--wait"
expect "volarin capture --dose " "1 2 3 4 5 6 7"
expect "volarin diodes --green " "blink off on"
expect "volarin capture --format " "iso pgm png wsq"
expect "volarin options --long-image o" "off on"
expect "volarin log --level f" "full"
expect "volarin log --mask to_file,ti" "to_file,timestamp"
expect "volarin capture -o $work/fi" "$work/finger.png $work/firmware.bin"
expect "volarin memory write --file $work/fin" "$work/finger.png"
expect "volarin info --interface " ""

[ "$failures" -eq 0 ] && echo "completion: all command lines complete as expected"
[ "$failures" -eq 0 ]

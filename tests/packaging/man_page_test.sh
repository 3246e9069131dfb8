#!/usr/bin/env bash
# volarin(1) renders without a warning and has a section for every subcommand that the tool's
# help lists, nested ones included.
# Usage: man_page_test.sh MAN_PAGE_GZ VOLARIN
set -uo pipefail
page=$1
volarin=$2

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"

subcommands() {
    "$volarin" "$@" --help | sed -n '/^Subcommands:/,/^$/p' | grep -oE '^  [a-z][-a-z]*' | sed 's/^  //'
}
sections=$(zcat "$page" | sed -n 's/^\.SS "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' | sed 's/\\-/-/g')
count=0
for name in $(subcommands); do
    grep -qx "$name" <<<"$sections" || fail "no section for '$name'"
    count=$((count + 1))
    for inner in $(subcommands "$name"); do
        grep -qx "$name $inner" <<<"$sections" || fail "no section for '$name $inner'"
    done
done
[ "$count" -gt 0 ] || fail "the tool's help lists no subcommand"
# Only the page's own sections: a "[...]" line of the help must not become one.
headings=$(zcat "$page" | sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' | xargs)
[ "$headings" = "NAME SYNOPSIS DESCRIPTION OPTIONS AUTHORIZATION CODES COMMANDS ENVIRONMENT EXAMPLES" ] ||
    fail "the page's sections are: $headings"
# The description is the page's own, not the help's first paragraph beside it.
[ "$(zcat "$page" | grep -c 'Drives a Volarin')" -eq 0 ] || fail "the help's description is repeated"
zcat "$page" | grep -q "$("$volarin" --version | sed 's/^volarin //')" || fail "the page does not carry the tool's version"

[ "$failures" -eq 0 ] && echo "man page: renders cleanly, every subcommand has its section"
[ "$failures" -eq 0 ]

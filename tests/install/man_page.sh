#!/bin/bash
# The manual page is clean man(7) for groff and man, and names every variable the README
# lists under Environment.
set -u
SRC="$1"
PAGE="$SRC/doc/quim.1"
fail() { echo "FAIL: $*" >&2; exit 1; }
export LANG=C.UTF-8 LC_ALL=C.UTF-8 MANWIDTH=80

warnings="$(groff -ww -z -man "$PAGE" 2>&1)" || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"
if command -v man >/dev/null; then
  text="$(man --warnings -l "$PAGE" 2>"${TMPDIR:-/tmp}/quim-man-$$.err")" || fail "man -l failed"
  warnings="$(cat "${TMPDIR:-/tmp}/quim-man-$$.err")"; rm -f "${TMPDIR:-/tmp}/quim-man-$$.err"
  [ -z "$warnings" ] || fail "man warns: $warnings"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES KEYS "EXIT STATUS" EXAMPLES; do
    printf '%s\n' "$text" | grep -qx "$section" || fail "no $section section"
  done
fi

# The variables of the README's environment table: `NAME` in its first column.
vars="$(sed -n '/^## Environment/,/^## /p' "$SRC/README.md" | grep '^| `' | cut -d'|' -f2 |
  grep -o '`[A-Z_]*`' | tr -d '`')"
[ -n "$vars" ] || fail "no variables found in the README"
described="$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$PAGE" | grep '^\.B')"
for v in $vars; do
  printf '%s\n' "$described" | grep -qw "$v" || fail "the manual page does not describe $v"
done
echo "man_page: ok"

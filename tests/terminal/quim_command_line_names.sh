#!/bin/bash
# The command line's name keys in the real program: a hostile name inserted after a
# backslash, in $'...' and after a comment runs nothing, and arrives as its exact bytes.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

NAME=';touch PWNED;#'
printf x > "$TM_DIR/c/$NAME"
tm_start_quim "$QUIM" COMSPEC=/bin/bash

# run_line BEFORE AFTER: F6, BEFORE, F8 (the highlighted file), AFTER, Enter; then back to
# the panel past the wait prompt.
run_line() {
  tm_keys F6
  wait_for_text "C:\\>"
  tm_text "$1"
  tm_keys F8
  tm_text "$2"
  tm_keys Enter
  wait_for_text "Press ESC to skip directory scanning"
  tm_keys Escape
  wait_for_text "Quim - Ver 6.11"
}

check_out() {
  local got
  got="$(cat "$TM_DIR/c/out" 2>/dev/null)"
  [ "$got" = "$1" ] || fail "out holds '$got', expected '$1'"
  [ -e "$TM_DIR/c/PWNED" ] && fail "the name ran: PWNED was made"
  rm -f "$TM_DIR/c/out"
}

run_line 'printf %s x\' '>out'
check_out "x\\$NAME"
run_line "printf %s \$'" "' >out"
check_out "$NAME "
run_line "printf %s a >out # don't " ''
check_out "a"

tm_keys F3
wait_for_text "QUIM-EXIT=0"
[ -e "$TM_DIR/c/PWNED" ] && fail "PWNED was made"
echo "quim_command_line_names: ok"

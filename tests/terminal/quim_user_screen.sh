#!/bin/bash
# The rescan prompt stands on lines of its own below a program's output and is gone once
# answered: Ctrl-F12 shows the screen as the program left it, and "Bye..." starts a line.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

tm_start_quim "$QUIM" COMSPEC=/bin/sh

tm_keys F6
wait_for_text "C:\\>"
tm_text "printf 'first-line\\nno-newline-at-the-end'"
tm_keys Enter
wait_for_text "Press ESC to skip directory scanning"
line="$(tm_capture | grep -F 'no-newline-at-the-end')"
[ "$line" = "no-newline-at-the-end" ] || fail "the output line became '$line'"
tm_capture | grep -A1 -F 'no-newline-at-the-end' | tail -1 | grep -qF " Press ESC to skip directory scanning" ||
  fail "the prompt is not on the line below the output"
tm_capture | grep -qF " or any other key to rescan directory" || fail "no second prompt line"
tm_keys Escape
wait_for_text "Quim - Ver 6.11"

tm_keys C-F12
wait_for_text "no-newline-at-the-end"
expect_text "first-line"
expect_no_text "Press ESC to skip directory scanning"
expect_no_text "or any other key"
tm_keys Space
wait_for_text "Quim - Ver 6.11"

tm_keys F3
wait_for_text "QUIM-EXIT=0"
tm_capture | grep -qx "Bye\.\.\." || fail "Bye... is not on a line of its own"
tm_capture | grep -qx "no-newline-at-the-end" || fail "the program's last line was changed"
echo "quim_user_screen: ok"

#!/bin/bash
# Ctrl-Z and fg while a program runs leave the terminal to the program until it ends; a
# stop and continue at Quim's own screen brings that screen and its keys back.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

tm_start stop bash --norc --noprofile -i
tm_text "PS1='sh\$ '; cd '$TM_DIR/c'"
tm_keys Enter
tm_text "COMSPEC=/bin/sh $(printf '%q' "$QUIM")"
tm_keys Enter
wait_for_text "Configuration file not found:"
tm_keys Escape
wait_for_text "Quim - Ver 6.11"

tm_keys F6
wait_for_text "C:\\>"
tm_text 'echo reading-now; read x; echo "got:$x" > got.txt'
tm_keys Enter
wait_for_text "reading-now"
tm_keys C-z
wait_for_text "Stopped"
tm_text "fg"
tm_keys Enter
sleep 1
# Still the program's terminal: no panel, and the line goes to the program.
expect_no_text "Quim - Ver 6.11"
tm_text "typed-line"
tm_keys Enter
wait_for_text "Press ESC to skip directory scanning"
[ "$(cat got.txt 2>/dev/null || cat "$TM_DIR/c/got.txt")" = "got:typed-line" ] ||
  fail "got.txt holds '$(cat "$TM_DIR/c/got.txt" 2>/dev/null)'"
tm_keys Escape
wait_for_text "Quim - Ver 6.11"

# Stopped and continued at its own screen: the screen comes back and keys work raw.
shell="$(tm_pane '#{pane_pid}')"
quim_pid="$(awk '{ print $1 }' "/proc/$shell/task/$shell/children")"
[ -n "$quim_pid" ] || fail "no Quim process under the shell"
kill -TSTP "$quim_pid"
wait_for_text "Stopped"
tm_keys C-l
tm_text "fg"
tm_keys Enter
wait_for_text "Quim - Ver 6.11"
tm_keys F6
wait_for_text "C:\\>"
tm_keys Escape
for _ in $(seq 20); do tm_capture | grep -qF 2PrvCmd || break; sleep 0.1; done
expect_no_text "2PrvCmd"
tm_keys F3
wait_for_text "Bye..."
# fg drops the rest of the shell's line: ask for the status by hand.
tm_text 'echo QUIM-EXIT=$?'
tm_keys Enter
wait_for_text "QUIM-EXIT=0"
echo "quim_stop_continue: ok"

#!/bin/bash
# A command typed on the command line runs on the terminal's normal screen; its file shows
# in the panel afterwards, and Ctrl-F12 shows what the command wrote.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

tm_start_quim "$QUIM" COMSPEC=/bin/sh

tm_keys F6
wait_for_text "C:\\>"
tm_text "echo hello > out.txt"
expect_text "C:\\>echo hello > out.txt"
tm_keys Enter
# Waiting after the program: the prompt on the normal screen, the panel gone.
wait_for_text "Press ESC to skip directory scanning"
expect_no_text "Quim - Ver 6.11"
[ "$(cat "$TM_DIR/c/out.txt")" = "hello" ] || fail "out.txt holds '$(cat "$TM_DIR/c/out.txt" 2>/dev/null)'"
tm_keys Space
wait_for_text "Quim - Ver 6.11"
expect_text "out"

# A command whose output stays on the normal screen, seen again with Ctrl-F12.
tm_keys F6
tm_text "echo visible-marker-42"
tm_keys Enter
wait_for_text "Press ESC to skip directory scanning"
tm_keys Escape
wait_for_text "Quim - Ver 6.11"
expect_no_text "visible-marker-42"
tm_keys C-F12
wait_for_text "visible-marker-42"
expect_no_text "Quim - Ver 6.11"
tm_keys Space
wait_for_text "Quim - Ver 6.11"

# Ctrl-C inside the child ends the child, not Quim.
tm_keys F6
tm_text "sleep 30"
tm_keys Enter
sleep 0.5
tm_keys C-c
wait_for_text "Press ESC to skip directory scanning"
tm_keys Escape
wait_for_text "Quim - Ver 6.11"

tm_keys F3
wait_for_text "QUIM-EXIT=0"
[ "$(cat "$QUIM_HOME/QUIM.CMD")" = "$(printf 'echo hello > out.txt\r\necho visible-marker-42\r\nsleep 30\r')" ] ||
  fail "history file: $(od -c "$QUIM_HOME/QUIM.CMD" | head)"
echo "quim_command_line: ok"

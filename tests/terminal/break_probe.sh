#!/bin/bash
# SIGINT is Ctrl-Break: the next key read ends the program through the termination path,
# which leaves the terminal clean for the shell.
. "$(dirname "$0")/lib.sh"
PROBE="$(probe_path)" || exit 1

tm_start break bash --norc --noprofile
tm_text "PS1='$ '"
tm_keys Enter
tm_text "$PROBE; echo STATUS=\$?; stty -a | tr ' ;' '\n\n' | grep -x -e icanon -e -icanon -e echo -e -echo | tr '\n' ' '; echo SHELL-BACK"
tm_keys Enter
wait_for_text "Keys:"
probe="$(probe_pid)"
[ -n "$probe" ] || fail "no probe process under the shell"
kill -INT "$probe"
wait_for_text "STATUS=130"
expect_text "icanon echo SHELL-BACK"
[ "$(tm_pane '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
[ "$(tm_pane '#{cursor_flag}')" = 1 ] || fail "the cursor stayed hidden"
echo "break_probe: ok"

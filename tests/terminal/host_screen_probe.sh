#!/bin/bash
# Giving the terminal back: bringing the layer up and down without output never touches
# the terminal; the user screen reads a key on the normal screen and the full screen comes
# back; the emergency restore leaves a usable shell.
. "$(dirname "$0")/lib.sh"
PROBE="$(probe_path)" || exit 1
STTY="stty -a | tr ' ;' '\n\n' | grep -x -e icanon -e -icanon -e echo -e -echo | tr '\n' ' '"

tm_start host bash --norc --noprofile
tm_text "PS1='$ '"
tm_keys Enter
tm pipe-pane -t t -o "cat > '$TM_DIR/out'"
tm_text "$PROBE --init-only; echo DONE-1"
tm_keys Enter
wait_for_text "DONE-1"
expect_text "init only"
for _ in $(seq 50); do grep -qF "DONE-1" "$TM_DIR/out" 2>/dev/null && break; sleep 0.1; done
grep -qF "init only" "$TM_DIR/out" || fail "the pane's output was not recorded"
grep -qF "$(printf '\033[?1049')" "$TM_DIR/out" && fail "--init-only switched screens"
grep -qF "$(printf '\033[H')" "$TM_DIR/out" && fail "--init-only moved the cursor"

tm_text "clear; echo ON-THE-USER-SCREEN; $PROBE; echo STATUS=\$?; $STTY; echo SHELL-BACK"
tm_keys Enter
wait_for_text "Keys:"
tm_keys C-u
wait_for_text "ON-THE-USER-SCREEN"
[ "$(tm_pane '#{alternate_on}')" = 0 ] || fail "the user screen is not the normal screen"
tm_keys x
wait_for_text "Keys: U:78"
[ "$(tm_pane '#{alternate_on}')" = 1 ] || fail "the full screen did not come back"
expect_text "Quim terminal probe"
tm_keys C-k
wait_for_text "STATUS=7"
expect_text "icanon echo SHELL-BACK"
[ "$(tm_pane '#{alternate_on}')" = 0 ] || fail "the emergency restore left the alternate screen on"
[ "$(tm_pane '#{cursor_flag}')" = 1 ] || fail "the emergency restore left the cursor hidden"
echo "host_screen_probe: ok"

#!/bin/bash
# The screen layer on a real terminal: CP437 glyphs and colours reach the screen, keys from
# tmux become PC codes, and the shell is usable again after the program leaves.
. "$(dirname "$0")/lib.sh"
PROBE="$(probe_path)" || exit 1

for term in screen tmux-256color; do
  tm_start "keys-$term" bash --norc --noprofile
  tm_text "export TERM=$term PS1='$ '"
  tm_keys Enter
  tm_text "$PROBE; stty -a | tr ' ;' '\n\n' | grep -x -e icanon -e -icanon -e echo -e -echo | tr '\n' ' '; echo SHELL-BACK"
  tm_keys Enter
  wait_for_text "Keys:"
  [ "$(tm_pane '#{alternate_on}')" = 1 ] || fail "$term: the probe is not on the alternate screen"
  expect_text "╔══════════════════════════════════╗"
  expect_text "║ ☺ Quim terminal probe ►"
  expect_text "░▒▓█ café"
  expect_text "╚══════════════════════════════════╝"
  expect_text "Monochrome: No"
  colour_line="$(tm capture-pane -p -e -t t | grep -F 'Colour line')"
  case "$colour_line" in
    *41m*|*\;41\;*|*\;41m*) ;;
    *) fail "$term: the colour line has no red background: $(printf %q "$colour_line")" ;;
  esac

  tm_keys F5 S-F5 C-Right M-x
  tm_text "é"
  tm_keys Escape
  sleep 0.2  # Esc and the next key in one burst would be Alt with that key
  tm_keys BSpace C-j
  wait_for_text "Keys: 0:3F 0:58 0:74 0:2D 82 1B 08 0A"
  tm_keys F3
  wait_for_text "SHELL-BACK"
  expect_text "probe done"
  expect_text "icanon echo SHELL-BACK"
  [ "$(tm_pane '#{alternate_on}')" = 0 ] || fail "$term: still on the alternate screen"
  [ "$(tm_pane '#{cursor_flag}')" = 1 ] || fail "$term: the cursor stayed hidden"
  tm kill-server
done
echo "keys_probe: ok"

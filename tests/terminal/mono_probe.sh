#!/bin/bash
# A terminal without colours is the monochrome adapter: the program is told so, and the
# mapped attributes come out as plain, reverse and bright text.
. "$(dirname "$0")/lib.sh"
PROBE="$(probe_path)" || exit 1

tm_start mono bash --norc --noprofile
tm_text "PS1='$ ' TERM=vt220 $PROBE; echo SHELL-BACK"
tm_keys Enter
wait_for_text "Monochrome: Yes"
# A VT220 draws frames with its line-drawing set (tmux keeps those cells as the set's
# letters) and shows no character beyond ASCII but that set's.
expect_text "x ? Quim terminal probe →"
expect_text "lqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqk"
line="$(tm capture-pane -p -e -t t | grep -F 'Colour line')"
case "$line" in
  *\[*4[0-7]m*|*\;4[0-7]m*) fail "colours on a monochrome terminal: $(printf %q "$line")" ;;
  *7m*) ;;  # white on red maps to black on light grey: reverse video
  *) fail "the mapped colour line is not in reverse video: $(printf %q "$line")" ;;
esac
tm_keys F3
wait_for_text "SHELL-BACK"
echo "mono_probe: ok"

#!/bin/bash
# With the condensed display, a resized terminal is followed at once by what is open: the
# viewer, the editor, a menu and the drive dialog are laid out for 50, 43 and 25 rows.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

for i in $(seq 101 160); do printf 'line %d\r\n' "$i"; done >"$TM_DIR/c/a.txt"
# A configuration with the condensed display on (its flag at offset 253).
tm_start_quim "$QUIM"
tm_keys F3
wait_for_text "QUIM-EXIT=0"
tm kill-server >/dev/null 2>&1
printf '\001' | dd of="$QUIM_HOME/QUIM.CFG" bs=1 seek=253 conv=notrunc status=none

tm_start run -y 50 bash --norc --noprofile -c \
  "cd '$TM_DIR/c' && $(printf '%q' "$QUIM"); echo QUIM-EXIT=\$?; exec sleep 3600"
wait_for_text "Quim - Ver 6.11"

# row N: the text of pane row N (1-based).
row() { tm_capture | sed -n "${1}p"; }
expect_row() {  # ROW TEXT: pane row ROW holds TEXT
  for _ in $(seq 30); do row "$1" | grep -qF -- "$2" && return 0; sleep 0.1; done
  fail "row $1 does not hold \"$2\": $(row "$1")"
}
resize() { tm resize-window -t t -x 80 -y "$1"; }

# The viewer: its key bar on the last row, text down to the row above it.
tm_keys V
expect_row 50 "5Find"
expect_row 49 "line 147"
resize 43
expect_row 43 "5Find"
expect_row 42 "line 140"
resize 25
expect_row 25 "5Find"
expect_row 24 "line 122"
tm_keys Escape
expect_row 25 "4PreDir"

# The editor, opened at 25 rows, grown to 50.
resize 50
expect_row 50 "4PreDir"
tm_keys F9
expect_row 50 "7BlBeg"
resize 43
expect_row 43 "7BlBeg"
expect_row 42 "line 140"
tm_keys F3
expect_row 43 "4PreDir"

# The sort menu and the drive dialog stay whole on a shrinking screen.
tm_keys S
wait_for_text "Set sort order"
resize 25
expect_row 25 "3Exit"
wait_for_text "Set sort order"
tm_keys Escape
expect_row 25 "4PreDir"
resize 50
expect_row 50 "4PreDir"
tm_keys F5
sleep 0.5
resize 25
expect_row 25 "3Exit"
tm_capture | grep -qF "C:" || fail "the drive dialog is gone"
tm_keys Escape
expect_row 25 "4PreDir"
tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "quim_resize_open: ok"

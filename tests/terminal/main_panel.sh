#!/bin/bash
# The main panel read off a real terminal: the frame and status boxes in box-drawing
# characters, a UTF-8 long name, the key bar, the highlight moving with Down, the tag
# mark, and F5 picking another drive.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

mkdir -p "$TM_DIR/d"
printf 'x' >"$TM_DIR/c/café notes.txt"
printf 'zzz' >"$TM_DIR/c/zeta.txt"
printf 'yy' >"$TM_DIR/c/plain.txt"
printf 'd' >"$TM_DIR/d/dfile.txt"
QUIM_DRIVES="C=$TM_DIR/c;D=$TM_DIR/d"

# highlighted NAME: the row of NAME starts with a colour change (the bar) right after the
# frame, before the blanks and NAME; other rows go on in the frame's colours.
highlighted() {
  local esc=$'\e'
  tm capture-pane -p -e -t t | grep -F -- "$1" | grep -qE -- "│(${esc}\[[0-9;]*m)+ +$1"
}
expect_highlight() {
  local waited=0
  until highlighted "$1"; do
    sleep 0.1
    waited=$((waited + 1))
    [ "$waited" -ge 20 ] && fail "the bar is not on \"$1\""
  done
  ! highlighted "$2" || fail "the bar is on \"$2\" as well"
}

tm_start_quim "$QUIM"

expect_text "┌────────────────────┐┌────────────────────────────────────────────────────────┐"
expect_text "│ Directory Status   ││ Long filename...Ext       Size Attr     Date      Time │"
expect_text "├────────────────────┤├────────────────────────────────────────────────────────┤"
expect_text "│ Tagged Files Status││"
expect_text "└────────────────────┘└────────────────────────────────────────────────────────┘"
expect_text "│ café notes     .txt          1 --a- "
expect_text "│     1 /    3 Files ││"
expect_text "C:\\>"
expect_text "1Help  2DisLFN3Quit  4PreDir5Drive 6Commnd7Filter8ReRead9Edit  0Space 1Long2Star"
expect_highlight "café notes" "plain"

tm_keys Down
wait_for_text "│     2 /    3 Files ││"
expect_highlight "plain" "café notes"
# Space tags the entry (the mark is CP437 10h) and moves on.
tm_keys Space
wait_for_text "│►plain          .txt          2 --a- "
expect_text "│            1 Tagged││"
expect_highlight "zeta" "café notes"

tm_keys F5
wait_for_text "Select new drive:"
expect_text "1Help  2      3Exit  4      5      6      7      8      9      0      1    2"
expect_text "│          C:          │"
expect_text "│          D:          │"
expect_highlight "C:  " "D:  "
tm_keys Down
expect_highlight "D:  " "C:  "
tm_keys Enter
wait_for_text "D:\\>"
expect_text "│ dfile          .txt          1 --a- "
expect_text "│     1 /    1 Files ││"
expect_no_text "café"
expect_no_text "Select new drive:"
expect_text "5Drive "

tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "main_panel: ok"

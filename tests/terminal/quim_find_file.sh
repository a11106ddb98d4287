#!/bin/bash
# File Find on a real terminal: Ctrl-F2 opens the filter dialog, the mask typed there finds a
# file two directories down (long names shown), F2 jumps to its directory.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

mkdir -p "$TM_DIR/c/Projects/Old Reports"
printf 'report' >"$TM_DIR/c/Projects/Old Reports/Annual Report.txt"
printf 'x' >"$TM_DIR/c/top.txt"
tm_start_quim "$QUIM"

tm_keys C-F2
wait_for_text "File Find Panel"
sleep 0.3
tm_keys C-y
tm_text "ANNUAL*"
tm_keys Enter
wait_for_text "C:\\Projects\\Old Reports\\Annual Report.txt"
expect_text "Bytes Attr     Date"
expect_text "2JmpDir3Exit"
tm_keys F2
wait_for_text "C:\\Projects\\Old Reports>"
expect_no_text "File Find Panel"
expect_text "Annual Report  .txt"
tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "quim_find_file: ok"

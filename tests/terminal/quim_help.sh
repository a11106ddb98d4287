#!/bin/bash
# F1 in the main panel on a real terminal: the help file beside the program is found, the
# main-panel topic is shown in the help panel, and Esc gives the main panel back.
. "$(dirname "$0")/lib.sh"
QUIM="$1"
[ -f "$(dirname "$QUIM")/QUIM.HLP" ] || fail "the build left no QUIM.HLP beside $QUIM"

tm_start help bash --norc --noprofile -c \
  "cd '$TM_DIR/c' && $(printf '%q' "$QUIM"); echo QUIM-EXIT=\$?; exec sleep 3600"
wait_for_text "Configuration file not found:"
tm_keys Escape
wait_for_text "Quim - Ver 6.11"
tm_keys F1
wait_for_text "Quim Help Panel"
expect_text "The main panel"
expect_text "The panel lists the files of the current directory"
expect_text "1Index 2Pick  3Exit"
expect_no_text "Directory Status"
tm_keys PageDown
wait_for_text "Function keys"
tm_keys Escape
wait_for_text "Directory Status"
expect_no_text "Quim Help Panel"
tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "quim_help: ok"

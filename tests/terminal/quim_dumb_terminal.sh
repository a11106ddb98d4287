#!/bin/bash
# A terminal that cannot place the cursor cannot show the screen: Quim says so on
# standard error and ends with exit code 1 instead of running blind.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

tm_start dumb bash --norc --noprofile -c \
  "cd '$TM_DIR/c' && TERM=dumb $(printf '%q' "$QUIM") 2>'$TM_DIR/err'; echo QUIM-EXIT=\$?; exec sleep 3600"
wait_for_text "QUIM-EXIT=1"
grep -q "^quim: cannot show the screen: " "$TM_DIR/err" || fail "no message on standard error: $(cat "$TM_DIR/err")"
echo "quim_dumb_terminal: ok"

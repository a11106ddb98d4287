#!/bin/bash
# Only changed cells reach the terminal: one more key on the key row costs a few bytes of
# output, not a redraw of the screen (80 x 25 cells would be well over 2000 bytes).
. "$(dirname "$0")/lib.sh"
probe_path >/dev/null || exit 1

tm_start_probe volume
wait_for_text "Keys:"
tm_keys a
wait_for_text "Keys: 61"
sleep 0.3
tm pipe-pane -t t -o "cat > '$TM_DIR/out'"
sleep 0.2
tm_keys b
wait_for_text "Keys: 61 62"
sleep 0.3
bytes="$(stat -c %s "$TM_DIR/out")"
[ "$bytes" -gt 0 ] || fail "the pane's output was not recorded"
[ "$bytes" -le 120 ] || fail "one key cost $bytes bytes of output"
tm_keys F3
wait_for_exit 0
echo "output_volume: ok ($bytes bytes for one key)"

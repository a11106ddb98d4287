#!/bin/bash
# A tree erase on a real terminal shows the directory whose files go while they go: a
# preloaded shim stops the first unlink in the directory of many files for good, and by then
# the screen already shows "Deleting directory:" with that directory's path.
. "$(dirname "$0")/lib.sh"
QUIM="$1"
SHIM="$(dirname "$QUIM")/tests/libquim_fault_shim.so"
[ -f "$SHIM" ] || fail "no fault shim beside $QUIM"

mkdir -p "$TM_DIR/c/many"
(cd "$TM_DIR/c/many" && seq -f "file%05g.dat" 1 3000 | xargs touch)
tm_start_quim "$QUIM" LD_PRELOAD="$SHIM" QUIM_FAULT_CALL=unlinkat QUIM_FAULT_ERRNO=STOP \
  QUIM_FAULT_MARK="$TM_DIR/stopped" QUIM_FAULT_PATH="$TM_DIR/c/many" \
  ASAN_OPTIONS="detect_leaks=0:verify_asan_link_order=0"

# Stopped for good, it ends only by a kill.
QUIM_PID="$(pgrep -P "$(tm_pane '#{pane_pid}')" -x quim)"
[ -n "$QUIM_PID" ] || fail "no quim process in the pane"
trap 'kill -9 "$QUIM_PID" 2>/dev/null; tm_cleanup' EXIT

tm_keys d
wait_for_text "Change Directory Panel"
key Down
wait_for_header "C:\\many"
key e
wait_for_text "The selected directory contains files and/or subdirectories:"
key a
for _ in $(seq 100); do
  [ -e "$TM_DIR/stopped" ] && break
  sleep 0.1
done
[ -e "$TM_DIR/stopped" ] || fail "the erase never came to its unlinks"
sleep 0.3
expect_text "Deleting directory:"
# The status window's path line, not the panel's header.
tm_capture | grep -qE "│ +C:\\\\MANY +│" || fail "the status window does not show C:\\MANY"
[ "$(ls "$TM_DIR/c/many" | wc -l)" -gt 0 ] || fail "the files went before the stop"
echo "quim_tree_erase_shows: ok"

#!/bin/bash
# Ctrl-F1 and F4 on a real terminal: the status panel with its drive table comes up and
# goes again with Esc; F4 after F5 returns to the first drive with its highlight, and F4
# again goes back.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

mkdir -p "$TM_DIR/d"
printf 'a' >"$TM_DIR/c/alpha.txt"
printf 'bb' >"$TM_DIR/c/beta.txt"
printf 'd' >"$TM_DIR/d/delta.txt"
QUIM_DRIVES="C=$TM_DIR/c;D=$TM_DIR/d"
export TEMP="$TM_DIR/home"

tm_start_quim "$QUIM"

tm_keys C-F1
wait_for_text "Quim Status Panel"
expect_text "                     Directory filter: *.*"
expect_text "                    Current sortorder: by name"
expect_text "           Stored filename to compare: <none>"
expect_text "  drive/type             total        used        free          Filesystem"
tm capture-pane -p -t t | grep -qE '^  C: .{13} .* = *[0-9]+\.[0-9]%  [^/]+/LFN able' ||
  fail "no line for drive C:"
tm capture-pane -p -t t | grep -qE '^  D: ' || fail "no line for drive D:"
expect_text "  ────────────────────────────────────────────────────────────"
expect_text "  Total:    "
expect_text "1Help  2      3Exit  "
tm_keys Escape
wait_for_text "4PreDir5Drive"
expect_no_text "Quim Status Panel"

# C: with the bar on beta, D:, then F4 back to C: and beta, then F4 to D: again.
tm_keys Down
wait_for_text "│     2 /    2 Files ││"
tm_keys F5
wait_for_text "Select new drive:"
tm_keys d
wait_for_text "D:\\>"
expect_text "delta"
tm_keys F4
wait_for_text "C:\\>"
expect_text "│     2 /    2 Files ││"
expect_text "beta"
tm_keys F4
wait_for_text "D:\\>"
expect_text "│     1 /    1 Files ││"

tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "status_and_previous_dir: ok"

#!/bin/bash
# The Change Directory Panel on a real terminal: D opens the tree with its line-drawing
# connectors, the highlight moves to a directory, Enter makes it the current one and the
# file panel lists it.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

mkdir -p "$TM_DIR/c/alpha/inner" "$TM_DIR/c/beta"
printf 'x' >"$TM_DIR/c/beta/marker.txt"
tm_start_quim "$QUIM"
expect_no_text "marker"

tm_keys d
wait_for_text "Change Directory Panel"
# Long names are on (the standard layout shows them), so the cells carry them too.
expect_text "C:\\──────────┬alpha─────────inner"
expect_text "└beta"
expect_text "4Find  5Drive 6Erase 7Rename8DirSiz9TreeSz0Rescan"
# The panel throws type-ahead away: one key at a time.
sleep 0.3
tm_keys Down
sleep 0.3
tm_keys Down
sleep 0.3
tm_keys Enter
wait_for_text "marker         .txt"
expect_no_text "Change Directory Panel"
expect_text "C:\\beta>"
tm_keys F3
wait_for_text "QUIM-EXIT=0"
[ -s "$QUIM_HOME/QUIMC000.LOG" ] || fail "the scan left no tree log"
echo "quim_tree_chdir: ok"

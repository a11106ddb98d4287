#!/bin/bash
# Making a directory in the tree panel on a real terminal: M asks for the name, the new
# directory is made on disk under the highlighted one and appears in the tree at once.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

mkdir -p "$TM_DIR/c/alpha"
tm_start_quim "$QUIM"

tm_keys d
wait_for_text "Change Directory Panel"
expect_text "C:\\───────────alpha"
sleep 0.3
tm_keys Down
sleep 0.3
tm_keys m
wait_for_text "Enter new directory:"
tm_text "Neue Größe"
sleep 0.2
tm_keys Enter
wait_for_text "alpha─────────Neue Größe"
[ -d "$TM_DIR/c/alpha/Neue Größe" ] || fail "no directory alpha/Neue Größe on disk"
tm_keys Escape
wait_for_text "Quim - Ver 6.11"
tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "quim_tree_mkdir: ok"

#!/bin/bash
# Copy on a real terminal: two files tagged with Space, C, the drive picker and the tree
# as the target chooser; then D: holds exactly those two and its panel lists them.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

mkdir -p "$TM_DIR/d"
printf 'first file' >"$TM_DIR/c/alpha.txt"
printf 'second' >"$TM_DIR/c/beta.txt"
printf 'left here' >"$TM_DIR/c/gamma.txt"
QUIM_DRIVES="C=$TM_DIR/c;D=$TM_DIR/d"

tm_start_quim "$QUIM"

tm_keys Space
wait_for_text "│            1 Tagged││"
tm_keys Space
wait_for_text "│            2 Tagged││"
tm_keys c
wait_for_text "Select targetdrive:"
tm_keys d
wait_for_text "Select the targetdirectory where to copy"
tm_keys Enter
# Back in the main panel: the tags became was-tagged marks, gamma has neither.
wait_for_text "│            0 Tagged││"
expect_text "│•alpha          .txt         10 --a- "
expect_text "│•beta           .txt          6 --a- "
expect_text "│ gamma          .txt          9 --a- "

[ "$(ls "$TM_DIR/d" | tr '\n' ' ')" = "alpha.txt beta.txt " ] || fail "D: holds $(ls "$TM_DIR/d")"
cmp -s "$TM_DIR/c/alpha.txt" "$TM_DIR/d/alpha.txt" || fail "alpha.txt differs"
cmp -s "$TM_DIR/c/beta.txt" "$TM_DIR/d/beta.txt" || fail "beta.txt differs"

# The panel of D: shows what the disk holds.
tm_keys F5
wait_for_text "Select new drive:"
tm_keys d
wait_for_text "D:\\>"
expect_text "│ alpha          .txt         10 --a- "
expect_text "│ beta           .txt          6 --a- "
expect_text "│     1 /    2 Files ││"
expect_no_text "gamma"

tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "copy_to_d: ok"

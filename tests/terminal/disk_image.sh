#!/bin/bash
# A: on a 1.44 MB floppy image: F5 A lists what mtools put there, long names and aliases;
# C copies a file onto it; Dskcpy reads it and writes it onto the next disk put in the
# drive (another image under the same name), which cmp finds identical afterwards.
. "$(dirname "$0")/lib.sh"
QUIM="$1"
export MTOOLS_SKIP_CHECK=1

img="$TM_DIR/a.img"
mkfs.fat -C -n FLOPPY "$img" 1440 >/dev/null || fail "mkfs.fat"
printf 'hello\r\n' >"$TM_DIR/x"
mcopy -i "$img" "$TM_DIR/x" "::Long Document Name.txt" || fail "mcopy"
mcopy -i "$img" "$TM_DIR/x" "::SHORT.TXT" || fail "mcopy"
printf 'from c' >"$TM_DIR/c/copy_me.txt"
QUIM_DRIVES="C=$TM_DIR/c;A=$img"

tm_start_quim "$QUIM"

tm_keys F5
wait_for_text "Select new drive:"
tm_keys a
wait_for_text "A:\\>"
expect_text "│       FLOPPY Volume││ Long Document N.txt          7 --a- "
expect_text "│ SHORT          .TXT          7 --a- "
tm_keys F2
wait_for_text " DOS name: LONGDO~1"
expect_text "Long name: Long Document Name.txt"
tm_keys Escape
sleep 0.5  # a key right behind Esc would read as an Alt key

# C: copy_me.txt onto A:'s root.
tm_keys F5
wait_for_text "Select new drive:"
tm_keys c
wait_for_text "C:\\>"
tm_keys c
wait_for_text "Select targetdrive:"
tm_keys a
wait_for_text "Select the targetdirectory where to copy"
tm_keys Enter
wait_for_text "C:\\>"
listing=$(mdir -i "$img" :: 2>&1)
echo "$listing" | grep -q "copy_me.txt" || fail "mdir does not list the copy: $listing"
[ "$(mtype -i "$img" ::copy_me.txt)" = "from c" ] || fail "the copy reads back wrong"

# Dskcpy: read A:, then another formatted disk goes into the drive.
tm_keys C-F8
wait_for_text "Select floppydrive to copy:"
tm_keys a
wait_for_text "Insert target disk in drive A:"
expect_text "Copy drive A: 1.4 MB"
mv "$img" "$TM_DIR/source.img"
mkfs.fat -C -n BLANK "$img" 1440 >/dev/null || fail "mkfs.fat"
tm_keys Space
wait_for_text "C:\\>"
sleep 0.5
cmp "$TM_DIR/source.img" "$img" || fail "the written disk differs from the source"
fsck.fat -n "$img" >/dev/null || fail "fsck.fat finds fault with the copy"

tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "disk_image: ok"

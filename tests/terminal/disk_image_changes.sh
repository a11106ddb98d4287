#!/bin/bash
# A: on an image that changes behind Quim's back. Another disk copied over the image in
# place (same inode): F8 shows the new disk, and a copy onto A: keeps that disk's files
# whole. Then a Quim killed in the middle of a large copy onto A: leaves no file under the
# target's name, and fsck.fat finds no more than lost clusters.
. "$(dirname "$0")/lib.sh"
QUIM="$1"
export MTOOLS_SKIP_CHECK=1

img="$TM_DIR/a.img"
disk2="$TM_DIR/disk2.img"
mkfs.fat -C -F 32 -s 8 -n DISK1 "$img" 600000 >/dev/null || fail "mkfs.fat"
mkfs.fat -C -F 32 -s 8 -n DISK2 "$disk2" 600000 >/dev/null || fail "mkfs.fat"
for i in 1 2 3; do
  head -c 20000 /dev/urandom >"$TM_DIR/one$i"
  head -c 30000 /dev/urandom >"$TM_DIR/two$i"
  mcopy -i "$img" "$TM_DIR/one$i" "::FIRST$i.TXT" || fail "mcopy"
  mcopy -i "$disk2" "$TM_DIR/two$i" "::SECOND$i.TXT" || fail "mcopy"
done
printf 'from c' >"$TM_DIR/c/copy_me.txt"
head -c 400M /dev/zero | tr '\0' 'q' >"$TM_DIR/c/large.bin" || fail "no room for the test file"
QUIM_DRIVES="C=$TM_DIR/c;A=$img"

tm_start_quim "$QUIM"
tm_keys F5
wait_for_text "Select new drive:"
tm_keys a
wait_for_text "A:\\>"
expect_text "FIRST1"
inode=$(stat -c %i "$img")
cp "$disk2" "$img"
[ "$(stat -c %i "$img")" = "$inode" ] || fail "cp made a new file"
tm_keys F8
wait_for_text "SECOND1"
expect_no_text "FIRST1"

# C: copy_me.txt onto the new disk.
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
sleep 0.5
[ "$(mtype -i "$img" ::copy_me.txt)" = "from c" ] || fail "the copy reads back wrong: $(mdir -i "$img" :: 2>&1)"
for i in 1 2 3; do
  mcopy -n -i "$img" "::SECOND$i.TXT" "$TM_DIR/back$i" || fail "SECOND$i.TXT is gone"
  cmp -s "$TM_DIR/two$i" "$TM_DIR/back$i" || fail "SECOND$i.TXT was damaged"
done

# The large file onto A:, and Quim killed while it is being copied.
tm_keys Down
tm_keys c
wait_for_text "Select targetdrive:"
tm_keys a
wait_for_text "Select the targetdirectory where to copy"
tm_keys Enter
wait_for_text "Copying" 10
shell="$(tm_pane '#{pane_pid}')"
pid=$(awk '{ print $1 }' "/proc/$shell/task/$shell/children")
[ -n "$pid" ] || fail "no Quim to kill"
kill -9 "$pid"
wait_for_text "QUIM-EXIT=137"
mdir -a -i "$img" :: 2>&1 | grep -qi "large" && fail "a truncated large.bin is on the disk: $(mdir -i "$img" ::)"
report=$(fsck.fat -n "$img" 2>&1)
echo "$report" | grep -q "Reclaimed" || fail "no lost clusters: the copy was not cut in the middle? $report"
echo "$report" | grep -qiE "truncat|file size|orphan|cross|contains|differ" && fail "fsck.fat finds more: $report"
cmp -s "$TM_DIR/two1" <(mtype -i "$img" ::SECOND1.TXT) || fail "SECOND1.TXT was damaged by the kill"
echo "disk_image_changes: ok"

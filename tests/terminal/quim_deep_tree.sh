#!/bin/bash
# A tree forty levels deep on a real terminal: the scan reads every level, Enter on the
# deepest changes to it under a shortened prompt, and the whole tree is copied with the
# tree panel's directory copy (diff -r finds the copy equal) and then erased.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

rel=""
for i in $(seq 0 39); do
  rel="${rel:+$rel/}d$(printf '%02d' "$i")"
  mkdir -p "$TM_DIR/c/$rel"
  printf 'level %s\n' "$i" >"$TM_DIR/c/$rel/level.txt"
done
mkdir -p "$TM_DIR/c/COPY"


tm_start_quim "$QUIM"

key d
wait_for_text "Change Directory Panel"
key End
wait_for_text '\d37\d38\d39'
key Enter
wait_for_text "level          .txt"
# The prompt: the drive, "\...\" and the end of the path, 40 characters and ">".
prompt="$(tm_capture | sed -n 24p | sed 's/ *$//')"
case "$prompt" in
  'C:\'*'\d37\d38\d39>') ;;
  *) fail "prompt \"$prompt\"" ;;
esac
[ "${#prompt}" -le 41 ] || fail "prompt of ${#prompt} characters"

key d
wait_for_text "Change Directory Panel"
key Home
key Down
key Down
wait_for_header 'C:\d00'
key C-F3
wait_for_text "Select target directory where to copy directory"
key Home
key Down
wait_for_header 'C:\COPY'
key Enter
wait_for_text "Copy directory"
key y
wait_for_text "COPY"
for _ in $(seq 50); do
  [ -f "$TM_DIR/c/COPY/$rel/level.txt" ] && break
  sleep 0.1
done
sleep 0.5
diff -r "$TM_DIR/c/d00" "$TM_DIR/c/COPY/d00" >/dev/null || fail "the copy differs from its source"

# After a copy the highlight is back on the current directory: d00 again, and erase it all.
key Home
key Down
key Down
wait_for_header 'C:\d00'
key F6
wait_for_text "Delete it anyway"
key a
for _ in $(seq 50); do
  [ -e "$TM_DIR/c/d00" ] || break
  sleep 0.1
done
[ -e "$TM_DIR/c/d00" ] && fail "d00 is still there"
[ -f "$TM_DIR/c/COPY/$rel/level.txt" ] || fail "the erase reached the copy"
key Escape
wait_for_text "Quim - Ver 6.11"
tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "quim_deep_tree: ok"

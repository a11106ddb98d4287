#!/bin/bash
# A copy of /usr/include (thousands of files, hundreds of directories, links among them)
# copied again with the tree panel's directory copy on a real terminal: every regular
# file arrives byte-exact, every directory that is not behind a link exists, and each
# link that is not a file is skipped with its message: a linked directory as a directory,
# a dangling link as a file that cannot be read.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

[ -d /usr/include ] || { echo "quim_copy_include_tree: no /usr/include, skipped"; exit 0; }
cp -a /usr/include "$TM_DIR/c/inc"
# Names that differ only in case (xt_DSCP.h beside xt_dscp.h) arrive each as itself.
cases="$(cd "$TM_DIR/c/inc" && find . | awk '{ k = tolower($0) } seen[k]++' | wc -l)"
[ "$cases" -gt 0 ] || echo "quim_copy_include_tree: no names that differ only in case here"
mkdir -p "$TM_DIR/c/DST"
dirLinks="$(find "$TM_DIR/c/inc" -type l -xtype d | wc -l)"
dangling="$(find "$TM_DIR/c/inc" -type l -xtype l | wc -l)"


tm_start_quim "$QUIM"

key d
wait_for_text "Change Directory Panel" 30
key Home
key Down
key Down
wait_for_header 'C:\inc'
key C-F3
wait_for_text "Select target directory where to copy directory"
key Home
key Down
wait_for_header 'C:\DST'
key Enter
wait_for_text "Copy directory"
start=$(date +%s)
key y
# Each skipped link stops the copy with its message until a key is pressed. The screen
# may show a message a while after its key (it is brought up to date at the next wait),
# so messages are told apart by the path they name.
seen=""
while :; do
  screen="$(tm_capture)"
  message="$(grep -A1 -e "Directory skipped:" -e "File skipped:" <<<"$screen" | tr -s ' ' | tr '\n' ' ')"
  if [ -n "$message" ]; then
    grep -qxF -- "$message" <<<"$seen" || { seen+="$message"$'\n'; tm_keys Enter; }
  elif ! grep -qF -e "Percent finished" -e "Copy directory" <<<"$screen"; then
    break
  fi
  [ $(($(date +%s) - start)) -gt 100 ] && fail "the copy takes longer than 100 seconds"
  sleep 0.2
done
echo "copy: $(($(date +%s) - start)) s"
grep -qF "Error detected" <<<"$(tm_capture)" && fail "the copy failed"
dirsSkipped="$(grep -c "Directory skipped:" <<<"$seen")"
filesSkipped="$(grep -c "File skipped:" <<<"$seen")"
[ "$dirsSkipped" -eq "$dirLinks" ] || fail "$dirsSkipped linked directories skipped, $dirLinks expected"
[ "$filesSkipped" -eq "$dangling" ] || fail "$filesSkipped dangling links skipped, $dangling expected"

cd "$TM_DIR/c/inc"
while IFS= read -r -d '' f; do
  cmp -s "$f" "../DST/inc/$f" || fail "$f differs in the copy"
done < <(find . -type f -print0)
while IFS= read -r -d '' d; do
  [ -d "../DST/inc/$d" ] || fail "no directory $d in the copy"
done < <(find . -type d -print0)
while IFS= read -r -d '' l; do
  [ -e "../DST/inc/$l" ] && fail "the linked directory $l was copied"
done < <(find . -type l -xtype d -print0)
cd - >/dev/null

key Escape
wait_for_text "Quim - Ver 6.11"
tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "quim_copy_include_tree: ok"

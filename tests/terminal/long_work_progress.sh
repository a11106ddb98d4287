#!/bin/bash
# Long work shows itself while it runs: the first scan of a large tree shows "Scanning
# subdirectories..." with a growing count, and the copy of a directory of many files shows
# its percentage window with a growing percentage; the copy is complete at the end. A file
# find through the tree shows the directory it scans, and answers Esc at once.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

# seen_growing PATTERN SECONDS: within SECONDS, the screen shows PATTERN (an extended regular
# expression whose first number is the figure) with at least two figures, each larger.
seen_growing() {
  local pattern="$1" limit=$(($2 * 20)) first="" n=0 figure
  while [ "$n" -lt "$limit" ]; do
    figure="$(tm_capture | grep -oE -- "$pattern" | grep -oE '[0-9]+' | head -n 1)"
    if [ -n "$figure" ]; then
      if [ -z "$first" ]; then first="$figure"
      elif [ "$figure" -gt "$first" ]; then return 0
      fi
    fi
    sleep 0.05
    n=$((n + 1))
  done
  fail "no growing \"$pattern\" on the screen within $2 s (first figure: ${first:-none})"
}

mkdir -p "$TM_DIR/c/a_src" "$TM_DIR/c/b_dst"
for i in $(seq 1 3000); do head -c 65536 /dev/zero >"$TM_DIR/c/a_src/f$i.bin"; done
for i in $(seq 1 150); do mkdir -p "$TM_DIR/c/z_many/d$i/"{1..100}; done

tm_start_quim "$QUIM"

tm_keys d
seen_growing "Scanning subdirectories\.\.\. +[0-9]+" 30
# until_gone TEXT SECONDS: the screen stops showing TEXT within SECONDS.
until_gone() {
  local n=0
  while tm_capture | grep -qF -- "$1"; do
    sleep 0.2
    n=$((n + 1))
    [ "$n" -ge $(($2 * 5)) ] && fail "\"$1\" still shown after $2 s"
  done
  return 0
}
until_gone "Scanning subdirectories" 60
wait_for_text "C:\\──────────┬a_src"

# The panel throws type-ahead away: one key at a time.
sleep 0.3
tm_keys Down
sleep 0.3
tm_keys C-F3
wait_for_text "Select target directory where to copy directory"
sleep 0.3
tm_keys Down
sleep 0.3
tm_keys Enter
wait_for_text "Copy directory C:\\a_src"
tm_keys y
seen_growing "Percent finished: +[0-9]+%" 30
until_gone "Percent finished" 120
[ "$(ls "$TM_DIR/c/b_dst/a_src" | wc -l)" -eq 3000 ] || fail "the copy holds $(ls "$TM_DIR/c/b_dst/a_src" | wc -l) files"

# File find through the large tree: its "Scanning" line follows the directories, and Esc
# stops it at once.
tm_keys F3
wait_for_text "1Help  2DisLFN3Quit"
sleep 0.3
tm_keys C-F2
wait_for_text "Select file filter:"
tm_text "nomatch.xyz"
tm_keys Enter
seen_growing "Scanning C:.z_many.d[0-9]+" 30
tm_keys Escape
t0=$(date +%s%N)
while tm_capture | grep -q "File Find Panel"; do
  took=$((($(date +%s%N) - t0) / 1000000))
  [ "$took" -le 500 ] || fail "find did not answer Esc within $took ms"
  sleep 0.01
done
expect_text "1Help  2DisLFN3Quit"
expect_no_text "No more files found matching"
sleep 0.3
tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "long_work_progress: ok"

#!/usr/bin/env bash
# Builds the disk-image fuzz target with clang in a build directory of its own and runs it
# for 20 seconds from a few small images made by mkfs.fat and mtools; any crash fails.
# $1: source directory, $2: the build tree this test belongs to.
set -eu
. "$(dirname "$0")/../support/fuzz_build.sh"
fuzz_build "$1" "$2" fat_image_fuzz
# New units go to the corpus; the starting images stay apart, as the fuzzer shrinks what
# it keeps in the corpus down to the bytes that matter for coverage.
corpus=$build/fat-corpus
starts=$build/fat-starts
rm -rf "$starts"
mkdir -p "$corpus" "$starts/in"
export MTOOLS_SKIP_CHECK=1
echo "a small file" >"$starts/file.txt"
n=0
# mkfs.fat options, then the image's size in KB.
for layout in "-F 12 -r 16 -s 1:64" "-F 12 -r 32 -s 2:40" "-F 16 -s 1 -r 16:2200" "-F 32 -s 1:34000"; do
  opts=${layout%:*}
  kb=${layout##*:}
  img=$starts/start$n.img
  rm -f "$img"
  # shellcheck disable=SC2086
  mkfs.fat -C $opts -n START "$img" "$kb" >/dev/null 2>&1 || continue
  mmd -i "$img" "::Long Directory" 2>/dev/null || true
  mcopy -i "$img" "$starts/file.txt" "::Long Directory/A Long File.txt" 2>/dev/null || true
  mcopy -i "$img" "$starts/file.txt" "::SHORT.TXT" 2>/dev/null || true
  # Only the start of the larger images: the fuzzer works on the first 64 KB, the
  # target reads the rest as zeros.
  head -c 65536 "$img" >"$starts/in/start$n"
  rm -f "$img"
  n=$((n + 1))
done
exec "$build/fuzz/fat_image_fuzz" -max_total_time=20 -max_len=65536 -len_control=0 -print_final_stats=1 \
  -artifact_prefix="$build/" "$corpus" "$starts/in"

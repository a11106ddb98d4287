#!/usr/bin/env bash
# Builds the key-decoder fuzz target with clang and runs it for 10 seconds from the byte
# sequences of the key decoder's test table, one by one and all in a row; any crash or
# failed check (the keys of a stream depend on how its bytes arrive) fails the test.
# $1: source directory, $2: the build tree this test belongs to.
set -eu
. "$(dirname "$0")/../support/fuzz_build.sh"
fuzz_build "$1" "$2" key_decoder_fuzz
corpus=$build/key-corpus
starts=$build/key-starts
rm -rf "$starts"
mkdir -p "$corpus" "$starts"
# The first byte of an input sets the fuzz target's options: mouse reports on, no host
# shift, the stream cut in half.
n=0
printf '\xa0' >"$starts/all"
while IFS= read -r literal; do
  printf '\xa0' >"$starts/key$n"
  printf '%b' "${literal:1:-1}" | tee -a "$starts/all" >>"$starts/key$n"
  n=$((n + 1))
done < <(grep -o '"\\033[^"]*"\|"\\x[^"]*"' "$1/tests/platform/key_decoder_test.cpp")
[ "$n" -gt 20 ] || { echo "no key sequences found in the key decoder test" >&2; exit 1; }
echo "$n sequences from the key decoder test"
exec "$build/fuzz/key_decoder_fuzz" -max_total_time=10 -max_len=2048 -print_final_stats=1 -artifact_prefix="$build/" \
  "$corpus" "$starts"

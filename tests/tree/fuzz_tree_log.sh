#!/usr/bin/env bash
# Builds the tree-log fuzz target with clang and runs it for 10 seconds, from a log the
# program itself saved of a scanned tree: with long names, then on a host without them;
# any crash, leak or failed check fails the test.
# $1: source directory, $2: the build tree this test belongs to.
set -eu
. "$(dirname "$0")/../support/fuzz_build.sh"
fuzz_build "$1" "$2" tree_log_fuzz
fuzz_work tree-log
mkdir -p "$build/tree-log-corpus"
for run in "6 1" "4 0"; do
  QUIM_LFN=${run#* } "$build/fuzz/tree_log_fuzz" -max_total_time="${run% *}" -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$build/" "$build/tree-log-corpus" "$work/starts"
done

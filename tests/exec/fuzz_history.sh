#!/usr/bin/env bash
# Builds the history-file fuzz target with clang and runs it for 10 seconds from history
# files the program itself saved; any crash, leak or failed check fails the test.
# $1: source directory, $2: the build tree this test belongs to.
set -eu
. "$(dirname "$0")/../support/fuzz_build.sh"
fuzz_build "$1" "$2" history_fuzz
fuzz_work history
mkdir -p "$build/history-corpus"
"$build/fuzz/history_fuzz" -max_total_time=10 -max_len=8192 -print_final_stats=1 -artifact_prefix="$build/" \
  "$build/history-corpus" "$work/starts"

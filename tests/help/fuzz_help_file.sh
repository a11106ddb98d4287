#!/usr/bin/env bash
# Builds the help-file fuzz target with clang and runs it for 10 seconds from the help
# file the build compiles (QUIM.HLP); any crash, leak or failed check fails the test.
# $1: source directory, $2: the build tree this test belongs to.
set -eu
. "$(dirname "$0")/../support/fuzz_build.sh"
fuzz_build "$1" "$2" help_file_fuzz quim_help_file
fuzz_work help-file
cp "$build/QUIM.HLP" "$work/seeds/QUIM.HLP"
mkdir -p "$build/help-file-corpus"
size=$(stat -c %s "$build/QUIM.HLP")
"$build/fuzz/help_file_fuzz" -max_total_time=10 -max_len=$((size + 4096)) -print_final_stats=1 -artifact_prefix="$build/" \
  "$build/help-file-corpus" "$work/seeds"

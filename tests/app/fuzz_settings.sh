#!/usr/bin/env bash
# Builds the configuration-reader fuzz target with clang in a build directory of its own
# and runs it for 20 seconds; any crash or failed check fails the test.
# $1: source directory, $2: the build tree this test belongs to.
set -eu
. "$(dirname "$0")/../support/fuzz_build.sh"
fuzz_build "$1" "$2" settings_fuzz
mkdir -p "$build/corpus"
exec "$build/fuzz/settings_fuzz" -max_total_time=20 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$build/" "$build/corpus"

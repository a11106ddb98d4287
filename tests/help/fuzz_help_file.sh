#!/usr/bin/env bash
# Builds the help-file fuzz target with clang and runs it for 10 seconds from help files
# the help compiler made: the program's QUIM.HLP and a small one with every kind of
# markup; any crash, leak or failed check fails the test.
# $1: source directory, $2: the build tree this test belongs to.
set -eu
. "$(dirname "$0")/../support/fuzz_build.sh"
fuzz_build "$1" "$2" help_file_fuzz quim_help_file
fuzz_work help-file
cp "$build/QUIM.HLP" "$work/starts/QUIM.HLP"
cat >"$work/small.txt" <<'TEXT'
@topic 1 First
{1 Emphasis {2 nested {3 deeper}}} and {@2 a reference}, {@0 the index}.
A line\x0Ewith a byte \{ \} \\ \# \@
@page
Second page: {@1 back to the first}
@topic 2 Second
{@1 First} {@2 Second}
TEXT
"$build/tools/quimhelpc" -o "$work/starts/small.hlp" "$work/small.txt"
mkdir -p "$build/help-file-corpus"
size=$(stat -c %s "$build/QUIM.HLP")
"$build/fuzz/help_file_fuzz" -max_total_time=10 -max_len=$((size + 4096)) -print_final_stats=1 \
  -artifact_prefix="$build/" "$build/help-file-corpus" "$work/starts"

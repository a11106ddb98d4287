#!/usr/bin/env bash
# Builds the configuration-reader fuzz target with clang in a build directory of its own
# and runs it for 20 seconds; any crash or failed check fails the test.
# $1: source directory, $2: the build tree this test belongs to.
set -eu
src=$1
build=$2/fuzz-clang
if ! command -v clang++ >/dev/null; then
  echo "clang++ is needed for the fuzz target (Debian packages clang, libclang-rt-14-dev)" >&2
  exit 1
fi
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUIM_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build "$build" --target settings_fuzz
mkdir -p "$build/corpus"
exec "$build/fuzz/settings_fuzz" -max_total_time=20 -max_len=4096 -print_final_stats=1 "$build/corpus"

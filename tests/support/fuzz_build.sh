# Sourced by the fuzz tests. fuzz_build SOURCE BUILDTREE TARGET...: builds the fuzz targets
# with clang in the clang tree of the build tree (one for every fuzz test, so one at a time)
# and leaves that tree's path in $build.
fuzz_build() {
  build=$2/fuzz-clang
  if ! command -v clang++ >/dev/null; then
    echo "clang++ is needed for the fuzz target (Debian packages clang, libclang-rt-14-dev)" >&2
    exit 1
  fi
  cmake -S "$1" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUIM_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
  shift 2
  for target in "$@"; do
    cmake --build "$build" --target "$target" --parallel 8
  done
}

# fuzz_work NAME: a fresh directory for a file-reader target's temporary drives and starting inputs
# ($work, with $work/starts), removed when the test ends.
fuzz_work() {
  work=$build/$1-work
  rm -rf "$work"
  mkdir -p "$work/tmp" "$work/starts"
  trap 'rm -rf "$work"' EXIT
  export TMPDIR=$work/tmp QUIM_FUZZ_STARTS=$work/starts
}

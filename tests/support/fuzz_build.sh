# Sourced by the fuzz tests. fuzz_build SOURCE BUILDTREE TARGET: builds the fuzz target with
# clang in the clang tree of the build tree (one for every fuzz test, so one at a time) and
# leaves that tree's path in $build.
fuzz_build() {
  build=$2/fuzz-clang
  if ! command -v clang++ >/dev/null; then
    echo "clang++ is needed for the fuzz target (Debian packages clang, libclang-rt-14-dev)" >&2
    exit 1
  fi
  cmake -S "$1" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUIM_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
  cmake --build "$build" --target "$3"
}

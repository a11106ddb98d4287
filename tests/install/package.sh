#!/bin/bash
# cpack -G DEB makes a package from the install rules: the program, its help file, the
# manual page and the README under /usr, depending on the ncursesw runtime.
set -u
BUILD="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
out="$(mktemp -d "${TMPDIR:-/tmp}/quim-deb-XXXXXX")"
trap 'rm -rf "$out"' EXIT

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; fail "cpack failed"; }
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb="${debs[0]}"

contents="$(dpkg-deb -c "$deb")" || fail "dpkg-deb -c failed"
for f in ./usr/bin/quim ./usr/share/quim/QUIM.HLP ./usr/share/man/man1/quim.1 \
  ./usr/share/doc/quim/README.md; do
  printf '%s\n' "$contents" | awk '{ print $6 }' | grep -qxF "$f" || fail "the package lacks $f: $contents"
done
printf '%s\n' "$contents" | grep -E '^-..x' | awk '{ print $6 }' | grep -qxF ./usr/bin/quim ||
  fail "quim is not executable in the package"

[ "$(dpkg-deb -f "$deb" Package)" = quim ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libncursesw6 libtinfo6; do
  printf '%s\n' "$depends" | grep -qE "(^|, )$lib( |,|$)" || fail "Depends lacks $lib: $depends"
done
echo "package: ok"

#!/bin/bash
# cpack -G DEB makes a package from the install rules: the program (stripped), its help
# file, the compressed manual page, the README, copyright and changelog under /usr,
# depending on the ncursesw runtime, with the maintainer the build names in one place;
# lintian finds no error in it.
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
for f in ./usr/bin/quim ./usr/share/quim/QUIM.HLP ./usr/share/man/man1/quim.1.gz \
  ./usr/share/doc/quim/README.md ./usr/share/doc/quim/copyright ./usr/share/doc/quim/changelog.gz; do
  printf '%s\n' "$contents" | awk '{ print $6 }' | grep -qxF "$f" || fail "the package lacks $f: $contents"
done
printf '%s\n' "$contents" | grep -E '^-..x' | awk '{ print $6 }' | grep -qxF ./usr/bin/quim ||
  fail "quim is not executable in the package"

[ "$(dpkg-deb -f "$deb" Package)" = quim ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libncursesw6 libtinfo6; do
  printf '%s\n' "$depends" | grep -qE "(^|, )$lib( |,|$)" || fail "Depends lacks $lib: $depends"
done

# The maintainer is the build's QUIM_MAINTAINER, in the control file and the changelog.
maintainer="$(sed -n 's/^QUIM_MAINTAINER:STRING=//p' "$BUILD/CMakeCache.txt")"
[ -n "$maintainer" ] || fail "the build names no QUIM_MAINTAINER"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] ||
  fail "Maintainer: $(dpkg-deb -f "$deb" Maintainer), not $maintainer"
mkdir "$out/x"
dpkg-deb -x "$deb" "$out/x"
zcat "$out/x/usr/share/doc/quim/changelog.gz" | grep -qF -- " -- $maintainer  " ||
  fail "the changelog does not name $maintainer"
# Stripped: no symbol table left (readelf comes with the compiler's binutils).
! readelf -S "$out/x/usr/bin/quim" | grep -qF '.symtab' || fail "quim is not stripped"
zcat "$out/x/usr/share/man/man1/quim.1.gz" | grep -q '^\.TH QUIM 1' || fail "the manual page is not in the .gz"

if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1
  ! grep -E '^E: ' "$out/lintian.log" || fail "lintian finds errors"
fi
echo "package: ok"

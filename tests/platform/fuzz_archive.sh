#!/usr/bin/env bash
# Builds the archive fuzz target with clang in a build directory of its own and runs it for
# 20 seconds from small archives of every format bsdtar and python write; any crash fails.
# $1: source directory, $2: the build tree this test belongs to.
set -eu
. "$(dirname "$0")/../support/fuzz_build.sh"
fuzz_build "$1" "$2" archive_fuzz
corpus=$build/archive-corpus
starts=$build/archive-starts
rm -rf "$starts"
mkdir -p "$corpus" "$starts/in" "$starts/tree/Long Dir"
cd "$starts/tree"
printf 'a small file\n' >"Long Dir/A Long File.txt"
printf 'short\n' >SHORT.TXT
ln -s SHORT.TXT link
n=0
for opts in "--format 7zip" "--format zip" "--format zip --options zip:compression=store" "--format ustar" \
  "--format pax -z" "--format gnutar -j" "-J" "--zstd" "--lz4" "--format newc" "--format odc" "--format iso9660"; do
  # shellcheck disable=SC2086
  bsdtar $opts -cf "$starts/in/start$n" . 2>/dev/null || true
  n=$((n + 1))
done
python3 -c "
import zipfile
z = zipfile.ZipFile('$starts/in/python.zip', 'w', zipfile.ZIP_DEFLATED)
z.writestr('../up.txt', 'up'); z.writestr('dir/\u65e5\u672c.txt', 'x' * 300)
z.close()"
cd "$starts"
exec "$build/fuzz/archive_fuzz" -max_total_time=20 -max_len=16384 -print_final_stats=1 "$corpus" "$starts/in"

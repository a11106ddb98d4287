#!/bin/bash
# Quim installed under a prefix of its own runs from there: P/bin/quim answers /?, and F1
# shows help from P/share/quim/QUIM.HLP when no other place holds a help file.
. "$(dirname "$0")/../terminal/lib.sh"
BUILD="$1"
P="$TM_DIR/prefix"

cmake --install "$BUILD" --prefix "$P" >"$TM_DIR/install.log" 2>&1 ||
  { cat "$TM_DIR/install.log" >&2; fail "cmake --install failed"; }
for f in bin/quim share/quim/QUIM.HLP share/man/man1/quim.1.gz share/doc/quim/README.md \
  share/doc/quim/copyright share/doc/quim/changelog.gz; do
  [ -s "$P/$f" ] || fail "the install left no $P/$f"
done
[ -x "$P/bin/quim" ] || fail "$P/bin/quim is not executable"

help="$("$P/bin/quim" '/?' </dev/null | cat)" || fail "quim /? failed"
printf '%s\n' "$help" | grep -qxF '/CFG=filename - use configuration file "filename".' ||
  fail "unexpected option help: $help"

# Only the installed copy may be found: not in the current directory, the program
# directory, beside the program or along PATH.
export PATH="$P/bin:/usr/bin:/bin"
IFS=: read -ra path_dirs <<<"$PATH"
for d in "$TM_DIR/c" "$QUIM_HOME" "${path_dirs[@]}"; do
  [ ! -e "$d/QUIM.HLP" ] || fail "a stray help file in $d"
done
away="$TM_DIR/QUIM.HLP.away"

tm_start installed bash --norc --noprofile -c \
  "cd '$TM_DIR/c' && quim; echo QUIM-EXIT=\$?; exec sleep 3600"
wait_for_text "Configuration file not found:"
tm_keys Escape
wait_for_text "Quim - Ver 6.11"

# Without the installed help file there is none to show ...
mv "$P/share/quim/QUIM.HLP" "$away"
tm_keys F1
wait_for_text "Helpfile QUIM.HLP not found."
tm_keys Escape
wait_for_text "Directory Status"

# ... and with it, F1 shows the main panel's topic.
mv "$away" "$P/share/quim/QUIM.HLP"
tm_keys F1
wait_for_text "Quim Help Panel"
expect_text "The main panel"
tm_keys Escape
wait_for_text "Directory Status"
tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "installed_tree: ok"

#!/bin/bash
# The real program on a real terminal: it starts, draws the main panel with its box
# characters, a long name and the key bar, and F3 leaves the terminal clean with "Bye...".
# The option help needs no terminal at all.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

help="$("$QUIM" '/?' </dev/null | cat)" || fail "quim /? failed"
[ "$help" = "$(printf '\n\nQUIM command line options:\n\n/H or /?      - display this help\n/CFG=filename - use configuration file "filename".')" ] ||
  fail "unexpected option help: $help"
refused="$("$QUIM" /X 2>&1 >/dev/null </dev/null)"; code=$?
[ $code -eq 2 ] || fail "quim /X ended with $code"
[ "$(printf '%s' "$refused" | head -n 1)" = "Unkown command line option: /X" ] || fail "refusal: $refused"
[ -z "$("$QUIM" /X 2>/dev/null </dev/null)" ] || fail "the refusal went to standard output"
version="$("$QUIM" --version </dev/null)" || fail "quim --version ended with $?"
[ "$version" = "Quim 6.11" ] || fail "--version: $version"
usage="$("$QUIM" --help </dev/null)" || fail "quim --help ended with $?"
for word in "Usage: quim" /CFG= QUIM_HOME QUIM_DRIVES QUIM.CFG "$QUIM_HOME"; do
  printf '%s\n' "$usage" | grep -qF -- "$word" || fail "--help does not tell $word: $usage"
done
[ ! -e "$QUIM_HOME/QUIM.CFG" ] || fail "the option help must not start the program"

printf 'x' >"$TM_DIR/c/café notes.txt"
printf 'yy' >"$TM_DIR/c/plain.txt"
tm_start run bash --norc --noprofile -c \
  "cd '$TM_DIR/c' && bash -c 'echo \$\$ >\"\$1\"; exec \"\$2\"' run '$TM_DIR/pid' $(printf '%q' "$QUIM"); echo QUIM-EXIT=\$?; stty -a | tr -s ' ;' '\n\n' | grep -E '^-?(icanon|echo)$' | tr '\n' ' '; echo; exec sleep 3600"
wait_for_text "Configuration file not found:"
tm_keys Escape
wait_for_text "Quim - Ver 6.11"
expect_text "│ Directory Status   │"
expect_text "├────────────────────┤"
expect_text "café notes"
expect_text "1Help  2DisLFN3Quit  4PreDir5Drive 6Commnd7Filter8ReRead9Edit  0Space"

# Waiting for a key with the clock on costs (next to) no processor time.
pid="$(cat "$TM_DIR/pid")"
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
sleep 0.5
before="$(cpu_ticks "$pid")"
sleep 2
used=$(($(cpu_ticks "$pid") - before))
[ "$used" -le $(($(getconf CLK_TCK) / 50)) ] || fail "an idle Quim used $used ticks in 2 s"
tm_keys F3
wait_for_text "QUIM-EXIT=0"
expect_text "Bye..."
expect_text "icanon echo"
expect_no_text "Quim - Ver 6.11"

# A terminal too small for the screen: the request to enlarge it, and F3 still leaves.
tm kill-server >/dev/null 2>&1
tm_start small -x 70 -y 20 bash --norc --noprofile -c \
  "cd '$TM_DIR/c' && $(printf '%q' "$QUIM"); echo QUIM-EXIT=\$?; exec sleep 3600"
wait_for_text "Please enlarge the terminal"
tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "quim_start_quit: ok"

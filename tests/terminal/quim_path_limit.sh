#!/bin/bash
# The path limit on a real terminal: under a directory whose path is 247 characters long
# (with its backslash), a new directory of eight characters would be one past the limit
# of 255 and is refused with its message, leaving the disk as it was; one of seven
# characters meets the limit and is made.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

rel=""
for _ in $(seq 26); do rel="${rel:+$rel/}PPPPPPPP"; done
rel="$rel/PPPP/PPPP"
mkdir -p "$TM_DIR/c/$rel"
[ $((3 + ${#rel} + 1)) -eq 247 ] || fail "the fixture's path is $((3 + ${#rel} + 1)) long"

tm_start_quim "$QUIM"

key d
wait_for_text "Change Directory Panel"
key End
wait_for_text '\PPPPPPPP\PPPP\PPPP'
before="$(cd "$TM_DIR/c" && find . | sort)"
key m
wait_for_text "Enter new directory:"
tm_text "ABCDEFGH"
key Enter
wait_for_text "Path length complete directory path"
expect_text "exeeds filesystem limits."
[ "$(cd "$TM_DIR/c" && find . | sort)" = "$before" ] || fail "the refused directory changed the disk"
key Enter
key m
wait_for_text "Enter new directory:"
tm_text "ABCDEFG"
key Enter
for _ in $(seq 30); do [ -d "$TM_DIR/c/$rel/ABCDEFG" ] && break; sleep 0.1; done
[ -d "$TM_DIR/c/$rel/ABCDEFG" ] || fail "no directory at the limit"
wait_for_text "ABCDEFG"
key Escape
wait_for_text "Quim - Ver 6.11"
tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "quim_path_limit: ok"

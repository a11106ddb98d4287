#!/bin/bash
# Pasted text on the command line is typed text: a pasted newline runs nothing, the line
# waits for the user's Enter. Strings the terminal sends unasked open nothing.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

tm_start_quim "$QUIM" COMSPEC=/bin/sh

tm_keys F6
wait_for_text "C:\\>"
tm set-buffer -b paste "$(printf 'touch PASTED\nrm -f other')"
tm paste-buffer -p -b paste -t t
expect_text "C:\\>touch PASTED"
sleep 0.5
[ -e "$TM_DIR/c/PASTED" ] && fail "the pasted line ran"
expect_no_text "rm -f other"
expect_no_text "Press ESC to skip directory scanning"
# The user's Enter runs it.
tm_keys Enter
wait_for_text "Press ESC to skip directory scanning"
[ -e "$TM_DIR/c/PASTED" ] || fail "Enter did not run the pasted line"
tm_keys Escape
wait_for_text "Quim - Ver 6.11"

# An OSC colour reply, a DCS reply and an APC string arriving as input: no key, no window.
sleep 0.5
before="$(tm_capture | sed 1d)"
tm send-keys -t t -H 1b 5d 31 31 3b 72 67 62 3a 30 2f 30 2f 30 07
tm send-keys -t t -H 1b 50 31 2b 72 36 33 1b 5c
tm send-keys -t t -H 1b 5f 47 69 3d 31 3b 4f 4b 1b 5c
sleep 0.7
[ "$(tm_capture | sed 1d)" = "$before" ] || fail "a string from the terminal acted as keys"
tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "quim_paste: ok"

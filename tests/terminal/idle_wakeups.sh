#!/bin/bash
# An idle Quim sleeps: in the main panel with the clock on it wakes at most about once a
# second, and the clock still turns to the next minute; with "use idle time" off it does
# not wake at all. Wakeups are counted as voluntary context switches.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

switches() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"; }
clock() { tm_capture | head -n 1 | grep -oE '[0-9]{2}:[0-9]{2} *$' | tr -d ' '; }

tm_start run bash --norc --noprofile -c \
  "cd '$TM_DIR/c' && bash -c 'echo \$\$ >\"\$1\"; exec \"\$2\"' run '$TM_DIR/pid' $(printf '%q' "$QUIM"); echo QUIM-EXIT=\$?; exec sleep 3600"
wait_for_text "Configuration file not found:"
tm_keys Escape
wait_for_text "Quim - Ver 6.11"
pid="$(cat "$TM_DIR/pid")"

# Ten seconds that hold a minute's turn: from second 53 to second 3 of the next minute.
now=$((10#$(date +%S)))
sleep $(((53 - now + 60) % 60))
sleep 0.3
shown="$(clock)"
before="$(switches "$pid")"
sleep 10
woke=$(($(switches "$pid") - before))
[ "$woke" -le 13 ] || fail "an idle Quim woke $woke times in 10 s"
wait_for_text "$(date +%H:%M)" 3
[ "$(clock)" != "$shown" ] || fail "the clock still shows $shown"

# "use idle time" off: no clock, no key bar to follow, nothing to wake for.
tm_keys C-F10
wait_for_text "Configuration"
tm_keys i
tm_keys Escape
wait_for_text "1Help  2DisLFN3Quit"
expect_no_text "Configuration"
sleep 0.5
before="$(switches "$pid")"
sleep 5
quiet=$(($(switches "$pid") - before))
[ "$quiet" -le 1 ] || fail "with idle time off Quim woke $quiet times in 5 s"

tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "idle_wakeups: ok ($woke wakeups in 10 s with the clock, $quiet in 5 s without)"

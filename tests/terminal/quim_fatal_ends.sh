#!/bin/bash
# The ways the real program ends besides F3: a fatal signal writes the abend report and
# gives the terminal back usable; SIGTERM and SIGHUP end it like F3 through the saving
# steps, with the statuses a supervisor expects of them. Each leaves the shell with its terminal in cooked mode.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

# run_quim NAME: a session running quim under a shell that reports its exit status and
# the terminal's mode afterwards.
run_quim() {
  tm_start "$1" bash --norc --noprofile -c \
    "cd '$TM_DIR/c' && bash -c 'echo \$\$ >\"\$1\"; exec \"\$2\"' run '$TM_DIR/pid' $(printf '%q' "$QUIM"); echo QUIM-EXIT=\$?; stty -a | tr -s ' ;' '\n\n' | grep -E '^-?(icanon|echo)$' | tr '\n' ' '; echo; exec sleep 3600"
}

quim_pid() {
  local pid=""
  for _ in $(seq 50); do
    pid="$(cat "$TM_DIR/pid" 2>/dev/null)"
    [ -n "$pid" ] && break
    sleep 0.1
  done
  echo "$pid"
}

printf 'x' >"$TM_DIR/c/a.txt"

# A segmentation fault: report 216, the notice, exit code 216, a usable terminal.
run_quim segv
wait_for_text "Configuration file not found:"
tm_keys Escape
wait_for_text "Quim - Ver 6.11"
kill -SEGV "$(quim_pid)"
wait_for_text "QUIM-EXIT=216"
expect_text "Abend diagnostic data has been written to file"
expect_text "icanon echo"
report="$QUIM_HOME/QUIMERR.TXT"
[ -f "$report" ] || fail "no abend report"
head -n 1 "$report" | grep -qx '=\{80\}' || fail "the report does not start with its line of '='"
grep -q "Runtime error: 216 = General Protection fault." "$report" || fail "wrong error line: $(sed -n 3p "$report")"
tm kill-server >/dev/null 2>&1; rm -f "$TM_DIR/pid"

# SIGTERM: the saving steps run, nothing is reported, the exit code is 128 + 15.
run_quim term
wait_for_text "Quim - Ver 6.11"
blocks_before="$(grep -c '^=\{80\}$' "$report")"
kill -TERM "$(quim_pid)"
wait_for_text "QUIM-EXIT=143"
expect_text "icanon echo"
[ "$(grep -c '^=\{80\}$' "$report")" = "$blocks_before" ] || fail "SIGTERM wrote an abend report"
tm kill-server >/dev/null 2>&1; rm -f "$TM_DIR/pid"

# SIGHUP, as when the terminal window is closed.
run_quim hup
wait_for_text "Quim - Ver 6.11"
kill -HUP "$(quim_pid)"
wait_for_text "QUIM-EXIT=129"
tm kill-server >/dev/null 2>&1; rm -f "$TM_DIR/pid"

# SIGTERM while a program of the command line runs: it is passed on, and Quim ends as
# soon as the program has, with the same status as at its own screen.
run_quim term-child
wait_for_text "Quim - Ver 6.11"
tm_keys F6
tm_keys "sleep 30" Enter
sleep 0.5
kill -TERM "$(quim_pid)"
wait_for_text "QUIM-EXIT=143"
expect_text "icanon echo"
echo "quim_fatal_ends: ok"

#!/bin/bash
# Every way the terminal is taken from Quim gives it back whole: the signals that end it,
# SIGHUP and SIGTERM with their statuses, and a stop (SIGTSTP) with its continue.
command -v python3 >/dev/null || { echo "FAIL: this test needs python3 (its pty module)" >&2; exit 1; }
exec python3 "$(dirname "$0")/signals_pty.py" "$1"

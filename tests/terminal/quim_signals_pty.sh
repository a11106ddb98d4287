#!/bin/bash
# Every way the terminal is taken from Quim gives it back whole: the signals that end it,
# SIGHUP and SIGTERM with their statuses, and a stop (SIGTSTP) with its continue.
exec python3 "$(dirname "$0")/signals_pty.py" "$1"

#!/bin/bash
# LANG=C and the VT100/VT220: line-drawing frames, ASCII only, no modes they do not know.
command -v python3 >/dev/null || { echo "FAIL: this test needs python3 (its pty module)" >&2; exit 1; }
exec python3 "$(dirname "$0")/narrow_pty.py" "$1"

#!/bin/bash
# LANG=C and the VT100/VT220: line-drawing frames, ASCII only, no modes they do not know.
exec python3 "$(dirname "$0")/narrow_pty.py" "$1"

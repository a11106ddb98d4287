#!/bin/bash
# A terminal smaller than 80x25 shows a request to enlarge it; growing it brings the screen.
. "$(dirname "$0")/lib.sh"
probe_path >/dev/null || exit 1

tm_start_probe resize -x 70 -y 20
wait_for_text "Please enlarge the terminal to at least 80x25"
expect_no_text "Quim terminal probe"
tm resize-window -t t -x 80 -y 25
wait_for_text "Quim terminal probe"
expect_no_text "Please enlarge"
tm resize-window -t t -x 100 -y 30
sleep 0.3
tm_keys F5
wait_for_text "Keys: 0:3F"
expect_text "╚══════════════════════════════════╝"
tm resize-window -t t -x 60 -y 25
wait_for_text "Please enlarge"
tm resize-window -t t -x 80 -y 25
wait_for_text "Keys: 0:3F"
tm_keys F3
wait_for_exit 0
echo "resize_probe: ok"

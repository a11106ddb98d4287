#!/bin/bash
# Over ssh (SSH_CONNECTION set) a key sequence whose bytes arrive some 50 ms apart stays one
# key; on a local terminal the same gap makes Esc and the bytes after it keys of their own.
. "$(dirname "$0")/lib.sh"
PROBE="$(probe_path)" || exit 1

for remote in yes no; do
  if [ $remote = yes ]; then
    tm_start "esc-remote" bash --norc --noprofile -c \
      "SSH_CONNECTION='10.0.0.1 50000 10.0.0.2 22' $(printf '%q' "$PROBE"); echo PROBE-EXIT=\$?; exec sleep 3600"
  else
    tm_start_probe "esc-local"
  fi
  wait_for_text "Keys:"
  # Down as ESC, a pause, then "[B".
  tm send-keys -t t -H 1b
  sleep 0.045
  tm send-keys -t t -H 5b 42
  if [ $remote = yes ]; then wait_for_text "Keys: 0:50"; else wait_for_text "Keys: 1B 5B 42"; fi
  tm_keys F3
  wait_for_exit 0
  tm kill-server >/dev/null 2>&1
done
echo "ssh_esc_probe: ok"

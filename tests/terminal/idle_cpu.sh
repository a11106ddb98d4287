#!/bin/bash
# A program waiting for a key sleeps: two idle seconds cost (next to) no processor time.
. "$(dirname "$0")/lib.sh"
probe_path >/dev/null || exit 1

cpu_ticks() {  # utime + stime of a process, in clock ticks
  sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

tm_start_probe idle
wait_for_text "Keys:"
pid="$(probe_pid)"
[ -r "/proc/$pid/stat" ] || fail "no process $pid"
sleep 0.5
before="$(cpu_ticks "$pid")"
sleep 2
after="$(cpu_ticks "$pid")"
hz="$(getconf CLK_TCK)"
used=$((after - before))
# hz/50 ticks in 2 s is 1% of a processor; a key wait that spins would use all of it.
[ "$used" -le $((hz / 50)) ] || fail "the idle probe used $used ticks (of $hz per second) in 2 s"
tm_keys F3
wait_for_exit 0
echo "idle_cpu: ok ($used ticks in 2 s)"

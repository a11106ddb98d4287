# Helpers for the tmux terminal tests. Source it, then call tm_start NAME COMMAND...
# Each test runs its own tmux server (socket quim-<pid>-<name>), an 80x25 session, and a
# temporary QUIM_HOME/QUIM_DRIVES; everything is removed when the script ends.

set -u

TM_SOCKET=""
TM_DIR="$(mktemp -d "${TMPDIR:-/tmp}/quim-term-XXXXXX")"
mkdir -p "$TM_DIR/home" "$TM_DIR/c"
export QUIM_HOME="$TM_DIR/home"
export QUIM_DRIVES="C=$TM_DIR/c"
export LANG=C.UTF-8
export LC_ALL=C.UTF-8
# The sanitizers' leak report at exit would land on the terminal under test.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

tm() { tmux -L "$TM_SOCKET" -f /dev/null "$@"; }

tm_cleanup() {
  if [ -n "$TM_SOCKET" ]; then tm kill-server >/dev/null 2>&1 || true; fi
  rm -rf "$TM_DIR"
}
trap tm_cleanup EXIT

# tm_start NAME [-x COLS -y ROWS] COMMAND...: a detached session running COMMAND.
tm_start() {
  local name="$1"; shift
  local cols=80 rows=25
  while [ $# -gt 0 ]; do
    case "$1" in
      -x) cols="$2"; shift 2 ;;
      -y) rows="$2"; shift 2 ;;
      *) break ;;
    esac
  done
  TM_SOCKET="quim-$$-$name"
  TERM="${TM_OUTER_TERM:-xterm-256color}" tm new-session -d -x "$cols" -y "$rows" -s t \
    -e "QUIM_HOME=$QUIM_HOME" -e "QUIM_DRIVES=$QUIM_DRIVES" -e "LANG=$LANG" -e "LC_ALL=$LC_ALL" \
    -e "ASAN_OPTIONS=$ASAN_OPTIONS" "$@"
  tm set-option -t t remain-on-exit on >/dev/null
}

tm_keys() { tm send-keys -t t "$@"; }
tm_text() { tm send-keys -t t -l "$@"; }
tm_capture() { tm capture-pane -p -t t 2>/dev/null; }
# The screen as rows, then once more with wrapped rows joined: a shell's report after a
# program that left its cursor near the right edge (a long "Killed" line) wraps.
tm_capture_both() { tm_capture; tm capture-pane -p -J -t t 2>/dev/null; }
tm_pane() { tm display-message -p -t t "$1"; }

fail() {
  echo "FAIL: $*" >&2
  echo "---- screen ----" >&2
  tm_capture >&2 || true
  echo "----------------" >&2
  exit 1
}

# wait_for_text TEXT [SECONDS]: until the pane shows TEXT (a fixed string).
wait_for_text() {
  local text="$1" limit="${2:-10}" waited=0
  while ! tm_capture_both | grep -qF -- "$text"; do
    sleep 0.1
    waited=$((waited + 1))
    [ "$waited" -ge $((limit * 10)) ] && fail "no \"$text\" on the screen after ${limit}s"
  done
  return 0
}

# expect_text TEXT: on the screen (given a moment, as tmux may lag behind the program).
# expect_no_text TEXT: not on the screen now.
expect_text() { wait_for_text "$1" 2; }
expect_no_text() { ! tm_capture | grep -qF -- "$1" || fail "did not expect \"$1\" on the screen"; }

# The probe program of the screen layer (set by the test runner).
probe_path() {
  local p="${QUIM_TERM_PROBE:-}"
  [ -x "$p" ] || fail "QUIM_TERM_PROBE does not name the probe program"
  echo "$p"
}

# tm_start_probe NAME [-x COLS -y ROWS] [ARGS...]: a session running the probe under a
# shell that reports its exit status as "PROBE-EXIT=n" and keeps the pane open.
tm_start_probe() {
  local name="$1"; shift
  local size=()
  while [ $# -gt 0 ]; do
    case "$1" in
      -x|-y) size+=("$1" "$2"); shift 2 ;;
      *) break ;;
    esac
  done
  tm_start "$name" "${size[@]}" bash --norc --noprofile -c \
    "$(printf '%q ' "$(probe_path)" "$@"); echo PROBE-EXIT=\$?; exec sleep 3600"
}

# probe_pid: the process id of the probe started by tm_start_probe.
probe_pid() {
  local shell
  shell="$(tm_pane '#{pane_pid}')"
  awk '{ print $1 }' "/proc/$shell/task/$shell/children" 2>/dev/null
}

# wait_for_exit STATUS [SECONDS]: until the probe has ended with STATUS.
wait_for_exit() { wait_for_text "PROBE-EXIT=$1" "${2:-10}"; }

# tm_start_quim QUIM [NAME=VALUE...]: Quim started in $TM_DIR/c on a first run (no
# configuration yet), with those settings in its environment, the message about the missing
# configuration answered, the main panel up.
tm_start_quim() {
  local quim="$1"; shift
  tm_start run bash --norc --noprofile -c \
    "cd '$TM_DIR/c' && ${*:+$(printf '%q ' "$@")}$(printf '%q' "$quim"); echo QUIM-EXIT=\$?; exec sleep 3600"
  wait_for_text "Configuration file not found:"
  tm_keys Escape
  wait_for_text "Quim - Ver 6.11"
}

# key KEY...: one key at a time, as the tree panel throws type-ahead away.
key() { sleep 0.3; tm_keys "$@"; }

# wait_for_header TEXT: until row 2 (the tree panel's path) reads TEXT.
wait_for_header() {
  for _ in $(seq 100); do
    [ "$(tm_capture | sed -n 2p | sed 's/ *$//')" = " $1" ] && return 0
    sleep 0.1
  done
  fail "no header \"$1\""
}

#!/bin/bash
# Today's terminals: Quim asks for modifyOtherKeys (tmux passes Ctrl-Enter as CSI 13;5u with
# extended-keys on), switches to the progressive keyboard protocol when the terminal
# answers its query, and takes SGR mouse reports. Every mode it switches on is off again
# after F3, while a program runs and after an abend; QUIM_MOUSE=0 switches none on.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

# start_quim NAME [ENV...]: quim in C:\ with the pane's output recorded in $TM_DIR/out.
start_quim() {
  local name="$1"; shift
  rm -f "$TM_DIR/pid" "$TM_DIR/out" "$TM_DIR/recording" "$QUIM_HOME"/*
  # Quim starts only once the recording runs, so that its first bytes are in it.
  tm_start "$name" bash --norc --noprofile -c \
    "until [ -e '$TM_DIR/recording' ]; do sleep 0.05; done; cd '$TM_DIR/c' && env $* bash -c 'echo \$\$ >\"\$1\"; exec \"\$2\"' run '$TM_DIR/pid' $(printf '%q' "$QUIM"); echo QUIM-EXIT=\$?; exec sleep 3600"
  tm set-option -s extended-keys on
  tm pipe-pane -o -t t "cat >>'$TM_DIR/out'"
  touch "$TM_DIR/recording"
  wait_for_text "Configuration file not found:"
  tm_keys Escape
  wait_for_text "Quim - Ver 6.11"
}

quim_pid() { cat "$TM_DIR/pid"; }

# The input modes switched in the recorded output, in order, one a line.
mode_changes() {
  tr '\033' '\n' <"$TM_DIR/out" | grep -aoE '^\[(\?1000[hl]|\?1006[hl]|>4;2m|>4m|>31u|<u|\?u)' || true
}

# modes_off WHEN: each mode switched on was switched off again afterwards.
modes_off() {
  local changes mouse=0 sgr=0 other=0 pushed=0
  changes="$(mode_changes)"
  for c in $changes; do
    case "$c" in
      '[?1000h') mouse=1 ;; '[?1000l') mouse=0 ;;
      '[?1006h') sgr=1 ;; '[?1006l') sgr=0 ;;
      '[>4;2m') other=1 ;; '[>4m') other=0 ;;
      '[>31u') pushed=$((pushed + 1)) ;; '[<u') pushed=$((pushed - 1)) ;;
    esac
  done
  [ "$mouse$sgr$other$pushed" = 0000 ] ||
    fail "$1: modes left on (mouse $mouse, SGR $sgr, modifyOtherKeys $other, pushed $pushed): $(echo $changes)"
}

# mouse BUTTON COL ROW: a press and its release, as an SGR report from the terminal.
mouse() {
  local hex
  hex="$(printf '\033[<%d;%d;%dM\033[<%d;%d;%dm' "$1" "$2" "$3" "$1" "$2" "$3" | od -An -tx1)"
  # shellcheck disable=SC2086
  tm send-keys -t t -H $hex
}

# kitty SEQUENCE: raw bytes of a progressive-protocol key event (after the ESC).
raw() {
  # shellcheck disable=SC2046
  tm send-keys -t t -H $(printf '\033%s' "$1" | od -An -tx1)
}

# lit NAME: the list row of NAME is drawn in colours of its own (the highlight); tmux
# writes colour codes only where they change, and the plain rows follow the frame's colours.
is_lit() { tm capture-pane -p -e -t t | grep -aqE $'\x1b\\[[0-9;]*m.'"$1 "; }
lit() {
  local n
  for n in b c d go; do
    if [ "$n" = "$1" ]; then is_lit "$n" || fail "$n is not highlighted"
    else ! is_lit "$n" || fail "$n is highlighted, not $1"; fi
  done
}

printf '#!/bin/sh\ntouch started\n' >"$TM_DIR/c/go"
chmod +x "$TM_DIR/c/go"
printf 'bbbbbbbbbb' >"$TM_DIR/c/b.txt"
printf 'c' >"$TM_DIR/c/c.txt"
printf 'ddddd' >"$TM_DIR/c/d.txt"

# ---- modifyOtherKeys and the mouse ----
start_quim mouse
[ "$(tm_pane '#{mouse_sgr_flag}#{mouse_standard_flag}')" = 11 ] || fail "no SGR mouse reports asked for"
wait_for_text "b              .txt"
# Rows 6.. list b.txt, c.txt, d.txt, go (the list's text starts at column 24).
lit b
mouse 0 30 8
sleep 0.3
lit d
mouse 2 30 7
expect_text "│            1 Tagged│"
lit c
mouse 65 30 6  # the wheel down: three rows
sleep 0.3
lit go

# A click on a key-bar label is that key: 6Commnd opens the command line.
mouse 0 37 25
wait_for_text "PrvCmd"
tm_keys Escape
wait_for_text "0Space"

# A Ctrl-click is a Ctrl key where the terminal tells no modifier but the click's own:
# Ctrl-click on F1 opens the Ctrl-F1 status panel, not the help.
mouse 16 3 25
wait_for_text "Quim Status Panel"
tm_keys Escape
wait_for_text "0Space"

# A click on the command bar's Sort runs it; a click on an item of its menu picks it.
mouse 0 67 2
wait_for_text "│  Size "
row="$(tm_capture | grep -n "│  Size " | head -n 1 | cut -d: -f1)"
mouse 0 35 "$row"
sleep 0.5
first="$(tm_capture | sed -n 6p)"
case "$first" in
  *"│ b  "*) fail "the list is still in name order after picking Size" ;;
esac
# A click outside a menu is Esc.
mouse 0 67 2
wait_for_text "│  Size "
mouse 0 2 24
sleep 0.5
expect_no_text "Extension"

# Ctrl-Enter starts the highlighted file: tmux sends it as CSI 13;5u only because Quim
# asked for modifyOtherKeys.
go_row="$(tm_capture | grep -n "│ go " | head -n 1 | cut -d: -f1)"
[ -n "$go_row" ] || fail "go is not listed"
mouse 0 30 "$go_row"
sleep 0.3
tm_keys C-Enter
for _ in $(seq 50); do [ -e "$TM_DIR/c/started" ] && break; sleep 0.1; done
[ -e "$TM_DIR/c/started" ] || fail "Ctrl-Enter did not start the highlighted file"
# Back on the user screen Quim waits for a key: the modes are off there too.
wait_for_text "Press ESC to skip directory scanning"
[ "$(tm_pane '#{mouse_any_flag}#{alternate_on}')" = 00 ] || fail "the mouse stays on with the user screen"
modes_off "after a program run"
tm_keys Escape
wait_for_text "Quim - Ver 6.11"
[ "$(tm_pane '#{mouse_any_flag}')" = 1 ] || fail "the mouse is not back after the program"
# A click in the filter dialog goes to the field under it: From Size (column 37 on, row
# 13) takes 6, and only the files of 6 bytes and more are listed.
tm_keys F7
wait_for_text "Select file filter:"
mouse 0 39 13
tm_keys C-y
tm_text "6"
tm_keys Enter
for _ in $(seq 30); do tm_capture | grep -qF "│ c  " || break; sleep 0.1; done
expect_no_text "│ c  "
expect_no_text "│ d  "
expect_text "│ b  "
tm_keys F3
wait_for_text "QUIM-EXIT=0"
modes_off "after F3"
[ "$(mode_changes | grep -c '^\[>4;2m')" = 2 ] || fail "modifyOtherKeys not asked for on each entry"
tm kill-server >/dev/null 2>&1

# ---- The progressive protocol, when the terminal answers its query ----
start_quim progressive
mode_changes | grep -qx '\[?u' || fail "the progressive protocol was not asked for"
raw '[?0u'  # what a terminal that speaks it answers
for _ in $(seq 30); do mode_changes | grep -qx '\[>31u' && break; sleep 0.1; done
mode_changes | grep -qx '\[>31u' || fail "the answer did not switch the protocol on"
# Ctrl held alone switches the key bar; a click on a label then is the Ctrl key.
raw '[57442;5u'
wait_for_text "1Status2Locate3Print"
mouse 0 3 25
wait_for_text "Quim Status Panel"
raw '[57442;1:3u'
raw '[27u'
wait_for_text "0Space"
expect_text "1Help  2DisLFN3Quit"
# Keys in the protocol's forms: Down moves the highlight; Shift pressed and released alone
# is no key; s opens the sort menu and Esc closes it.
lit b
raw '[B'
raw '[1;1:3B'
sleep 0.3
lit c
raw '[57441;2u'
raw '[57441;1:3u'
raw '[115u'
wait_for_text "Set sort order"
raw '[115;1:3u'
raw '[27u'
sleep 0.3
expect_no_text "Set sort order"
lit c
# An abend gives the terminal back with the protocol popped.
kill -SEGV "$(quim_pid)"
wait_for_text "QUIM-EXIT=216"
modes_off "after an abend"
mode_changes | grep -qx '\[<u' || fail "the protocol was not popped"
tm kill-server >/dev/null 2>&1

# ---- QUIM_MOUSE=0: no mode switched, reports ignored ----
rm -f "$TM_DIR/c/started"
start_quim off QUIM_MOUSE=0
[ "$(tm_pane '#{mouse_any_flag}')" = 0 ] || fail "QUIM_MOUSE=0: the mouse was switched on"
mouse 2 30 7
mouse 0 37 25
sleep 0.5
expect_text "│            0 Tagged│"
expect_no_text "PrvCmd"
tm_keys F3
wait_for_text "QUIM-EXIT=0"
[ -z "$(mode_changes)" ] || fail "QUIM_MOUSE=0 switched modes: $(mode_changes | tr '\n' ' ')"
echo "mouse_and_keys: ok"

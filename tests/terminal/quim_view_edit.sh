#!/bin/bash
# The editor and the viewer on a real terminal: F9 edits the highlighted file and F2 saves
# it (the old text goes to the backup); V views a file whose CP437 bytes show as their
# glyphs.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

printf 'hello\r\n' >"$TM_DIR/c/a.txt"
tm_start run bash --norc --noprofile -c \
  "cd '$TM_DIR/c' && $(printf '%q' "$QUIM"); echo QUIM-EXIT=\$?; exec sleep 3600"
wait_for_text "Configuration file not found:"
tm_keys Escape
wait_for_text "9Edit"

tm_keys F9
wait_for_text "File Edit Panel"
expect_text "File: A."
tm_keys IC
wait_for_text "Insert: On"
tm_text "Quim "
wait_for_text "Column: 6"
tm_keys F2
sleep 0.3
[ "$(cat "$TM_DIR/c/a.txt")" = "$(printf 'Quim hello\r')" ] || fail "saved text: $(od -c "$TM_DIR/c/a.txt")"
[ "$(cat "$TM_DIR/c/a.BAK")" = "$(printf 'hello\r')" ] || fail "no backup of the old text: $(ls "$TM_DIR/c")"
tm_keys Escape
wait_for_text "9Edit"
expect_no_text "File Edit Panel"

# The file to view alone in the directory, so that it is the highlighted one.
rm "$TM_DIR/c/a.txt" "$TM_DIR/c/a.BAK"
printf 'caf\x82 \xdb\xdb \xb0\xb1\xb2\r\nsecond line\r\n' >"$TM_DIR/c/b.txt"
tm_keys F8
sleep 0.3
tm_text "v"
wait_for_text "File View Panel"
expect_text "café ██ ░▒▓"
expect_text "second line"
expect_text "<Text-mode>"
tm_keys Escape
wait_for_text "Directory Status"
tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "quim_view_edit: ok"

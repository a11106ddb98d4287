#!/bin/bash
# The configuration menu on a real terminal: Ctrl-F10 opens it, the Blue colour scheme is
# chosen and the panel repainted in it, leaving writes QUIM.CFG, and the next start comes up
# in the Blue scheme.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

# panel_blue: "Directory Status" is drawn on a blue background (SGR 44 in effect there; the
# colours carry over from earlier cells and rows).
panel_blue() {
  [ "$(tm capture-pane -p -e -t t | perl -0777 -ne '
    my $pre = substr($_, 0, index($_, "Directory Status"));
    my $bg = "default";
    while ($pre =~ /\e\[([0-9;]*)m/g) {
      for my $p (split /;/, $1 eq "" ? "0" : $1) {
        $bg = "default" if $p eq "0" || $p eq "49";
        $bg = $p if $p =~ /^4[0-7]$/;
      }
    }
    print $bg;')" = 44 ]
}
scheme_byte() { od -An -tu1 -j169 -N1 "$QUIM_HOME/QUIM.CFG" | tr -d ' '; }

run_quim() {
  tm_start "$1" bash --norc --noprofile -c \
    "cd '$TM_DIR/c' && $(printf '%q' "$QUIM"); echo QUIM-EXIT=\$?; exec sleep 3600"
}

printf 'x' >"$TM_DIR/c/plain.txt"
run_quim first
wait_for_text "Configuration file not found:"
tm_keys Escape
wait_for_text "Quim - Ver 6.11"
expect_text "│ plain"
[ "$(scheme_byte)" = 1 ] || fail "the new file should hold scheme 1, not $(scheme_byte)"
panel_blue && fail "Standard1 draws the panel on black"

tm_keys C-F10
wait_for_text "Configuration"
expect_text " Screen colors ...                           │"
expect_text " Verify write access                FLOPPYs  │"
expect_text "1Help  2      3Exit  4"
tm_keys c
wait_for_text "Colors"
expect_text " Paperwithe "
tm_keys b
waited=0
until panel_blue; do
  sleep 0.1
  waited=$((waited + 1))
  [ "$waited" -ge 20 ] && fail "the panel was not repainted in the Blue scheme"
done
expect_text "Configuration"
expect_no_text "Paperwithe"
tm_keys Escape
wait_for_text "1Help  2DisLFN3Quit"
expect_no_text "Configuration"
[ "$(scheme_byte)" = 5 ] || fail "QUIM.CFG holds scheme $(scheme_byte) after leaving the menu"
tm_keys F3
wait_for_text "QUIM-EXIT=0"
tm kill-server >/dev/null 2>&1

run_quim second
wait_for_text "Quim - Ver 6.11"
expect_no_text "Configuration file not found:"
expect_text "│ plain"
panel_blue || fail "the restarted program does not show the Blue scheme"
tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "config_menu: ok"

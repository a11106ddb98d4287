#!/bin/bash
# Esc while one large file of two tagged ones is being copied: the percentage grows on the
# screen meanwhile, the file in progress is finished, and the run stops before the next.
. "$(dirname "$0")/lib.sh"
QUIM="$1"

mkdir -p "$TM_DIR/d"
head -c 1500M /dev/zero | tr '\0' 'x' >"$TM_DIR/c/big1.img" || fail "no room for the test file"
printf 'second' >"$TM_DIR/c/big2.img"
QUIM_DRIVES="C=$TM_DIR/c;D=$TM_DIR/d"

tm_start_quim "$QUIM"
tm_keys Space Space
wait_for_text "│            2 Tagged││"
tm_keys c
wait_for_text "Select targetdrive:"
tm_keys d
wait_for_text "Select the targetdirectory where to copy"
tm_keys Enter

# The percentage of big1 on the progress row, until two different ones below 100 were seen.
seen=""
for _ in $(seq 1 400); do
  row="$(tm_capture | sed -n 4p)"
  case "$row" in *Copying*BIG1*) p="$(echo "$row" | grep -oE '[0-9]+%' | head -n1)" ;; *) p="" ;; esac
  if [ -n "$p" ] && [ "$p" != "100%" ] && [ "${seen##* }" != "$p" ]; then seen="$seen $p"; fi
  [ "$(echo $seen | wc -w)" -ge 2 ] && break
  sleep 0.01
done
[ "$(echo $seen | wc -w)" -ge 2 ] || fail "the percentage did not grow on the screen (saw:$seen)"
tm_keys Escape

wait_for_text "│            1 Tagged││" 60
cmp -s "$TM_DIR/c/big1.img" "$TM_DIR/d/big1.img" || fail "big1.img was not finished"
[ ! -e "$TM_DIR/d/big2.img" ] || fail "big2.img was copied after Esc"
[ "$(ls "$TM_DIR/d")" = "big1.img" ] || fail "D: holds $(ls "$TM_DIR/d")"

tm_keys F3
wait_for_text "QUIM-EXIT=0"
echo "copy_esc_large: ok"

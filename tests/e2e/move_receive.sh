#!/usr/bin/env bash
# Two programs of one user on one PC: one moves the user's circulars back and forth between
# 未確認 and 確認済 while the other receives what a third program sends. Each holds the folders'
# table files while it writes, so every circular sent ends in exactly one of the two folders and
# once in 回覧中: none lost, none doubled. MOVE_SECONDS=30 runs it longer by hand.
source "$E2E_LIB"

new_office s:送信者 t:受信者
end=$(($(date +%s) + ${MOVE_SECONDS:-4}))
running() { [ "$(date +%s)" -lt "$end" ]; }

sender() {
  while running; do
    as s send --broadcast --to t --subject 移動 >>"$E2E_ROOT/sent" 2>>"$E2E_ROOT/errors" ||
      echo "send failed" >>"$E2E_ROOT/errors"
  done
}
# A receive or a move that meets the other program's hold waits; one that gives up changes
# nothing and is tried again.
receiver() {
  while running; do
    as t receive >/dev/null 2>&1 || true
  done
}
mover() {
  local from=未確認 to=確認済 gbid
  while running; do
    for gbid in $(gbids t "$from" 2>/dev/null); do
      as t move "$gbid" --from "$from" --to "$to" >/dev/null 2>&1 && echo "$gbid" >>"$E2E_ROOT/moved" || true
    done
    local swap=$from
    from=$to
    to=$swap
  done
}

mover &
moving=$!
receiver &
receiving=$!
sender
wait "$moving" "$receiving"
until [ "$(as t receive)" == 0 ]; do :; done

[ ! -s "$E2E_ROOT/errors" ] || fail "errors: $(cat "$E2E_ROOT/errors")"
[ -s "$E2E_ROOT/moved" ] || fail "nothing was moved"
sent=$(sort "$E2E_ROOT/sent")
expect_eq "$( (gbids t 未確認; gbids t 確認済) | sort)" "$sent" "each circular once in 未確認 or 確認済"
expect_eq "$(gbids t 回覧中 | sort)" "$sent" "each circular once in 回覧中"

echo "move_receive: $(wc -l <"$E2E_ROOT/sent") sent, $(wc -l <"$E2E_ROOT/moved") moves, all checks passed"

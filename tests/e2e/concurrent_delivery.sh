#!/usr/bin/env bash
# Two clients deliver into one user box at the same time while its owner keeps receiving: each
# holds the box's table files while it writes, so nothing is lost and nothing arrives twice.
source "$E2E_LIB"

new_office p:送信者一 q:送信者二 t:受信者
per_sender=6

send_many() {
  local sender=$1 i
  for ((i = 1; i <= per_sender; i++)); do
    as "$sender" send --broadcast --to t --subject "$sender-$i" --remark 本文 >>"$E2E_ROOT/sent-$sender" \
      2>>"$E2E_ROOT/errors" || echo "$sender-$i failed" >>"$E2E_ROOT/errors"
  done
}
receive_many() {
  while [ ! -e "$E2E_ROOT/done" ]; do
    as t receive >>"$E2E_ROOT/received" 2>>"$E2E_ROOT/errors" || echo "receive failed" >>"$E2E_ROOT/errors"
  done
}

receive_many &
receiver=$!
send_many p &
first=$!
send_many q &
second=$!
wait "$first" "$second"
touch "$E2E_ROOT/done"
wait "$receiver"
as t receive >>"$E2E_ROOT/received"

[ ! -s "$E2E_ROOT/errors" ] || fail "errors: $(cat "$E2E_ROOT/errors")"
total=$((2 * per_sender))
expect_eq "$(cat "$E2E_ROOT/sent-p" "$E2E_ROOT/sent-q" | sort -u | wc -l)" "$total" "distinct gbids sent"
expect_eq "$(awk '{ n += $1 } END { print n }' "$E2E_ROOT/received")" "$total" "circulars counted as new"
expect_eq "$(gbids t 未確認 | sort)" "$(cat "$E2E_ROOT/sent-p" "$E2E_ROOT/sent-q" | sort)" "t's 未確認"
expect_eq "$(count t 回覧中)" "$total" "t's 回覧中"
expect_eq "$(as t receive)" 0 "the box is empty"

echo "concurrent_delivery: all checks passed"

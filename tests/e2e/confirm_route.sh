#!/usr/bin/env bash
# The road of a sequential circular between separate clients, each on its own PC (its own
# computer name where the test may set one): confirming in turn, forwarding, marking a waiting
# recipient absent, two PCs confirming at once, a stale local copy, and a lock left by a killed
# process.
source "$E2E_LIB"

# pc NAME ID COMMAND ...: user ID's client on the PC named NAME (program folder pc-NAME).
PCS=1
unshare --uts true 2>/dev/null || PCS=0
[ "$PCS" = 1 ] || echo "note: computer names cannot be set here; every client runs as this PC"
pc() {
  local name=$1 user=$2
  shift 2
  if [ "$PCS" = 1 ]; then
    unshare --uts sh -c 'hostname "$0" && exec "$@"' "$name" \
      "$RELAYDESK_CLI" --home "$E2E_ROOT/pc-$name-$user" --server "$SERVER" --user "$user" "$@"
  else
    "$RELAYDESK_CLI" --home "$E2E_ROOT/pc-$name-$user" --server "$SERVER" --user "$user" "$@"
  fi
}
# on ID COMMAND ...: user ID on his own PC.
on() {
  local user=$1
  shift
  pc "pc-$user" "$user" "$@"
}
json_field_count() { grep -c "\"$1\": \"$2" "$OUT" || true; }

new_office x:作成者 a:甲 b:乙 c:丙 d:丁

# A -> B -> C -> D, each confirming in turn with a comment.
seq=$(on x send --sequential --to a,b,c,d --subject 順次回覧 --remark 本文)
for id in a b c d; do
  for other in a b c d; do
    [ "$other" = "$id" ] && continue
    on "$other" receive >/dev/null
  done
  expect_eq "$(on $id receive)" 1 "$id receives the circular in turn"
  expect_status 0 on "$id" confirm "$seq" --comment "確認 $id"
  expect_eq "$(on $id list 確認済 | cut -f1)" "$seq" "$id's copy moves to 確認済"
  expect_eq "$(on $id list 未確認 | grep -c . || true)" 0 "$id's 未確認 is empty"
done
grep -q '次に丁さんに送付します。' <(on c confirm "$seq" --comment "確認 c" 2>&1) || true
for id in x a b c d; do
  on "$id" receive >/dev/null
  on "$id" show "$seq" --json >"$OUT"
  for r in a b c d; do
    grep -q "\"Comment\": \"確認 $r\"" "$OUT" || fail "$id sees the comment of $r"
  done
  expect_eq "$(grep -c '"CheckDate": "20' "$OUT")" 4 "$id sees four check dates"
  expect_eq "$(grep -c '"KairanFlg": true' "$OUT")" 4 "$id sees four deliveries"
done
expect_eq "$(on x list 回覧済 | cut -f1)" "$seq" "the author's copy is in 回覧済"
expect_eq "$(on x list 回覧中 | grep -c . || true)" 0 "nothing left in the author's 回覧中"

# Editing a confirmed comment renews the check date and sends nothing on.
expect_status 0 on d confirm "$seq" --comment "修正 d"
on x receive >/dev/null
on x show "$seq" --json >"$OUT"
grep -q '"Comment": "修正 d"' "$OUT" || fail "the edited comment reaches the author"

# Clearing a sequential confirmation is refused and changes nothing.
expect_status 1 on d clear "$seq"
grep -q '順次回覧板の確認はクリアできません。' "$ERR" || fail "clear refused for a sequential circular"

# The author marks the waiting recipient absent: the circular goes on to the next one.
absent=$(on x send --sequential --to a,b --subject 不在 --remark 本文)
expect_eq "$(on a receive)" 1 "a has the circular"
expect_status 0 on x route "$absent" --absent
expect_eq "$(on b receive)" 1 "b gets it past the absent a"
on a receive >/dev/null
on a show "$absent" --json >"$OUT"
grep -q '"Comment": "不在のためキャンセル：作成者"' "$OUT" || fail "a finds his record marked absent"
# "不在" twice, then "不在クリア": only the later mark goes.
twice=$(on x send --sequential --to a,b,c --subject 二回 --remark 本文)
on a receive >/dev/null
expect_status 0 on x route "$twice" --absent --absent --absent-clear
on x show "$twice" --json >"$OUT"
expect_eq "$(grep -c '"Comment": "不在のためキャンセル：作成者"' "$OUT")" 1 "one absent mark stays"
expect_eq "$(on b receive)" 1 "b gets it"
expect_eq "$(on c receive)" 0 "c does not"

# A stale local copy: the route changed since a received; refused until he receives.
stale=$(on x send --sequential --to a,b --subject 古い --remark 本文)
on a receive >/dev/null
expect_status 0 on x route "$stale" --set a,c,b
expect_status 1 on a confirm "$stale"
grep -q 'サーバーの回覧者の内容が変更されています。' "$ERR" || fail "stale copy refused: $(cat "$ERR")"
on a receive >/dev/null
expect_status 0 on a confirm "$stale"
expect_eq "$(on c receive)" 1 "after the new route c is next"
on x show "$stale" --json >"$OUT"
grep -q '"SendUserID": "c"' "$OUT" || fail "the new route is stored"

# Two PCs of one user confirm the same circular at the same moment: exactly one succeeds.
# Both PCs leave what they receive in the user box, so both hold the circular.
race=$(on x send --sequential --to a,b --subject 同時 --remark 本文)
for n in 1 2; do
  pc pc-$n a list 未確認 >/dev/null
  printf '[CircleBord]\r\nReceiveLeaves=1\r\n' >"$E2E_ROOT/pc-pc-$n-a/data/a/user.ini"
  expect_eq "$(pc pc-$n a receive)" 1 "PC $n of a has the circular"
done
rc1=0 rc2=0
pc pc-1 a confirm "$race" --comment "一" >"$E2E_ROOT/o1" 2>"$E2E_ROOT/e1" &
p1=$!
pc pc-2 a confirm "$race" --comment "二" >"$E2E_ROOT/o2" 2>"$E2E_ROOT/e2" &
p2=$!
wait $p1 || rc1=$?
wait $p2 || rc2=$?
expect_eq "$((rc1 + rc2))" 1 "exactly one of two PCs confirms (rc $rc1 $rc2)"
loser=2
[ "$rc1" = 1 ] && loser=1
grep -q -e '中のため確認できません。' -e 'サーバーの回覧者の内容が変更されています。' "$E2E_ROOT/e$loser" ||
  fail "the other PC is refused: $(cat "$E2E_ROOT/e$loser")"
if grep -q '中のため確認できません。' "$E2E_ROOT/e$loser" && [ "$PCS" = 1 ]; then
  winner=$((3 - loser))
  grep -q "（\[pc-$winner\]のPCで作業中）" "$E2E_ROOT/e$loser" || fail "the refusal names the holder's PC"
fi
expect_eq "$(on b receive)" 1 "the circular went on once"
on x receive >/dev/null
on x show "$race" --json >"$OUT"
expect_eq "$(grep -c '"CheckDate": "20' "$OUT")" 1 "one confirmation stored"

# A lock left by a killed process: the confirming client is stopped while it holds the lock
# (waiting for its user box, held here), and the lock stays.
hold_box() { # hold_box FILE SECONDS: holds a table file as the clients do, for a while
  python3 - "$1" "$2" <<'PY' &
import fcntl, os, struct, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.fcntl(fd, 37, struct.pack("hhqqi4x", fcntl.F_WRLCK, 0, 0, 0, 0))  # F_OFD_SETLK
print("held", flush=True)
time.sleep(float(sys.argv[2]))
PY
}
kill_while_locked() { # kill_while_locked ID GBID: starts a confirmation and kills it holding the lock
  local id=$1 gbid=$2
  local holder
  # held far longer than a loaded machine needs to start the client; ended below once it is killed
  hold_box "$SERVER/回覧板/$id/cb_senduser.gbd" 60 >"$E2E_ROOT/held"
  holder=$!
  while ! grep -q held "$E2E_ROOT/held"; do sleep 0.05; done
  # Started directly, so that $! is the client itself (unshare and sh exec it).
  local cmd=("$RELAYDESK_CLI" --home "$E2E_ROOT/pc-pc-$id-$id" --server "$SERVER" --user "$id" confirm "$gbid")
  if [ "$PCS" = 1 ]; then
    unshare --uts sh -c 'hostname "$0" && exec "$@"' "pc-$id" "${cmd[@]}" >/dev/null 2>&1 &
  else
    "${cmd[@]}" >/dev/null 2>&1 &
  fi
  local victim=$!
  while [ ! -e "$SERVER/回覧板/$gbid.lock" ]; do sleep 0.05; done
  kill -9 $victim 2>/dev/null || true
  wait $victim 2>/dev/null || true
  kill $holder 2>/dev/null || true
  wait $holder 2>/dev/null || true
}
stuck=$(on x send --sequential --to a,b --subject ロック --remark 本文)
on a receive >/dev/null
kill_while_locked a "$stuck"
[ -e "$SERVER/回覧板/$stuck.lock" ] || fail "the killed process left its lock"
expect_status 0 cli --server "$SERVER" locks
grep -q "^$stuck	確認	.*	a	[0-9]*$" "$OUT" || fail "locks lists it: $(cat "$OUT")"
expect_status 1 on x route "$stuck" --absent
grep -q '甲さんが確認中のためルート変更できません。' "$ERR" || fail "the author is refused: $(cat "$ERR")"
grep -q 'ロックされてから.*経過' "$ERR" || fail "the refusal says the lock's age"
[ "$PCS" = 1 ] && { grep -q '（\[pc-a\]のPCで作業中）' "$ERR" || fail "the refusal names the holder's PC"; }
expect_status 1 on b unlock "$stuck"
expect_status 1 admin unlock "$stuck"
expect_status 0 admin unlock "$stuck" --force
[ ! -e "$SERVER/回覧板/$stuck.lock" ] || fail "the administrator removed the lock"
# Again, and this time the holder clears it himself by confirming on the same PC.
kill_while_locked a "$stuck"
[ -e "$SERVER/回覧板/$stuck.lock" ] || fail "the killed process left its lock again"
expect_status 0 on a confirm "$stuck" --comment 再開
[ ! -e "$SERVER/回覧板/$stuck.lock" ] || fail "the holder's confirmation released the lock"
expect_eq "$(on b receive)" 1 "the circular went on"

echo ok

#!/usr/bin/env bash
# The office's defaults for new users: a new server receives by itself, an administrator changes
# the defaults, a user without user.ini starts with them, a user's own choice stays his.
source "$E2E_LIB"

new_office a:甲 b:乙
admin org add-user --id boss --name 上司 --path 会社/総務部/ --admin >/dev/null
admin board create 連絡 >/dev/null
admin board create 予定 >/dev/null

# A new server: receive at start and every five minutes.
expect_eq "$(admin defaults get TimerReceive),$(admin defaults get ReceiveTime),$(admin defaults get StartReceive)" \
  "1,5,1" "a new server's defaults"
expect_eq "$(as a settings get TimerReceive),$(as a settings get ReceiveTime)" "1,5" "a new user takes them"

# Only users with administrator rights set them, with the checks of settings set.
expect_status 1 as a defaults set ReceiveTime 10
grep -q '新規ユーザーの初期設定は管理者のみ設定できます。' "$ERR" || fail "employee refused: $(cat "$ERR")"
expect_eq "$(admin defaults get ReceiveTime)" 5 "the refusal changed nothing"
# a writes a setting of his own: from now on user.ini holds his choices.
as a settings set StopTime 60
cases=(
  "ReceiveTime|-1|1"
  "ReceiveTime|abc|1"
  "NoSuchKey|1|1"
  "StopTime|5|1"
  "Boards|無い板|1"
  "Boards|a/b|1"
  "ReceiveTime|15|0"
  "ReceiveDisp|1|0"
  "Boards| 予定 |連絡|予定|0"
)
for c in "${cases[@]}"; do
  key=${c%%|*}
  rest=${c#*|}
  value=${rest%|*}
  expect_status "${rest##*|}" as boss defaults set "$key" "$value"
done
admin defaults get >"$OUT"
grep -qx 'ReceiveTime=15' "$OUT" || fail "every key listed: $(cat "$OUT")"
grep -qx 'Boards=予定|連絡' "$OUT" || fail "boards trimmed, each once: $(cat "$OUT")"

# b has no user.ini yet: he starts with the new defaults and the boards; a keeps his own.
expect_eq "$(as b settings get ReceiveTime),$(as b settings get ReceiveDisp)" "15,1" "new user"
as b board list >"$OUT"
expect_eq "$(cut -f1,3 "$OUT" | tr '\t\n' ':,')" "予定:表示,連絡:表示," "new user's boards"
expect_eq "$(as a settings get ReceiveTime),$(as a settings get ReceiveDisp)" "5,0" "a's own choice stays"
echo "ok"

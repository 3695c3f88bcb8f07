#!/usr/bin/env bash
# Circulars travel between separate clients (program folders) through one server data folder:
# a broadcast reaches every recipient, a sequential circular only its first recipient, and
# confirmations come back to the author; refused operations exit 1 with the system's message.
source "$E2E_LIB"

new_office author:作成者 a:甲 b:乙 c:丙
admin org add-user --id p --name 鍵付き --path 会社/営業部/ --password secret >/dev/null
# The new section's record comes before its user's, so the chart rebuilds in order.
cli dump-table "$SERVER/cb_user.gbd" >"$OUT"
section_line=$(grep -n '"SectionPath": "会社/営業部/"' "$OUT" | cut -d: -f1)
user_line=$(grep -n '"SectionPath": "会社/営業部/鍵付き/"' "$OUT" | cut -d: -f1)
[ -n "$section_line" ] && [ -n "$user_line" ] && [ "$section_line" -lt "$user_line" ] || fail "section before its user"
grep -A4 '"SectionPath": "会社/営業部/鍵付き/"' "$OUT" | grep -q '"Password": "\$argon2id' ||
  fail "the password is stored as a hash"

# A broadcast to three users, with an attachment on a share.
gbid=$(as author send --broadcast --to a,b --to c --subject 会議のお知らせ --remark "本文" --attach //fs/share/議事録.txt)
[[ "$gbid" =~ ^[0-9]{14}author$ ]] || fail "gbid form: $gbid"
expect_eq "$(gbids author 送信済)" "$gbid" "author's 送信済"
expect_eq "$(gbids author 回覧中)" "$gbid" "author's 回覧中"
expect_eq "$(count author 送信)" 0 "author's outbox"
for id in a b c; do
  expect_eq "$(as $id receive)" 1 "$id receives the broadcast"
  expect_eq "$(as $id receive)" 0 "$id receives nothing twice"
  expect_eq "$(gbids $id 未確認)" "$gbid" "$id's 未確認"
  expect_eq "$(gbids $id 回覧中)" "$gbid" "$id's 回覧中"
done
as a list 未確認 --json >"$OUT"
grep -q '"ReadCheck": false' "$OUT" || fail "a new circular is unread"
grep -q '"AllConfirmed": false' "$OUT" || fail "nobody has confirmed yet"
as b show "$gbid" >"$OUT"
expect_eq "$(grep -c '^recipient: .*送付済' "$OUT")" 3 "every recipient delivered"
grep -qx 'attachment: //fs/share/議事録.txt' "$OUT" || fail "attachment shown"
as b show "$gbid" --json >"$OUT"
expect_eq "$(grep -c '"KairanFlg": true' "$OUT")" 3 "recipient records in JSON"
expect_eq "$(as author receive)" 0 "the author gets no copy of his own circular"

# A sequential circular goes to its first recipient only.
seq=$(as author send --sequential --to b,a,b --subject 順次 --remark 本文)
expect_eq "$(as a receive)" 0 "a is not first on the route"
expect_eq "$(as b receive)" 1 "b is first on the route"
as b show "$seq" >"$OUT"
grep -q '^SendUserID: author$' "$OUT" || fail "b's copy names the author as forwarder"
expect_eq "$(grep -c '^recipient: ' "$OUT")" 3 "a user twice on the route keeps both positions"
expect_eq "$(grep -c '^recipient: .*送付済' "$OUT")" 1 "only the first position delivered"
as author show "$seq" >"$OUT"
grep -q '^SendUserID: $' "$OUT" || fail "the author's copy names no forwarder"

# Logins: a wrong or missing password is refused; a user without one needs none.
expect_status 1 as p receive
expect_eq "$(cat "$ERR")" "ログインに失敗しました。" "missing password"
expect_status 1 as p --password wrong receive
expect_status 0 as p --password secret receive
expect_status 0 as a --password "" receive

# Refusals and usage.
expect_status 1 as a send --broadcast --to nobody --subject x
grep -q '宛先のユーザーＩＤが組織図に存在しません。\[nobody\]' "$ERR" || fail "unknown recipient"
expect_status 1 as a send --broadcast --to b --subject x --attach /tmp/local.txt
expect_eq "$(head -1 "$ERR")" "共有フォルダから指定してください。" "local attachment"
expect_status 2 as a send --to b --subject x
expect_status 2 as a list 受信箱
expect_status 1 as a show 19990101000000nobody
expect_eq "$(cat "$ERR")" "回覧板が見つかりません。[19990101000000nobody]" "unknown circular"
expect_status 1 admin org add-user --id A --name 別人 --path 会社/総務部/
expect_eq "$(cat "$ERR")" "すでに同じユーザーＩＤが存在します。" "duplicate ID, ignoring case"
expect_status 1 admin org add-user --id 'x;y' --name 別人 --path 会社/総務部/
expect_eq "$(cat "$ERR")" "ユーザーＩＤに、フォルダ名に使用できない文字が含まれています。" "invalid ID"
expect_status 1 as a org add-user --id z --name 別人 --path 会社/総務部/
expect_status 1 cli --home "$E2E_ROOT/pc-a" --server "$E2E_ROOT/nowhere" --user a receive
grep -q '^サーバーのデータフォルダに接続できません。' "$ERR" || fail "unreachable server"

echo "circulate: all checks passed"

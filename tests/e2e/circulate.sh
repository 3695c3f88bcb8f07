#!/usr/bin/env bash
# Circulars travel between separate clients (program folders) through one server data folder:
# a broadcast reaches every recipient, a sequential circular only its first recipient, and
# confirmations come back to the author; refused operations exit 1 with the system's message.
source "$E2E_LIB"

new_office author:作成者 a:甲 b:乙 c:丙
# Both passwords from standard input, out of the process list: the login's line first.
printf '%s\nsecret\n' "$ADMIN_PASSWORD" |
  cli --server "$SERVER" --user Administrator --password - org add-user --id p --name 鍵付き --path 会社/営業部/ \
    --password - >/dev/null
# The new section's record comes before its user's, so the chart rebuilds in order.
cli dump-table "$SERVER/cb_user.gbd" >"$OUT"
section_line=$(grep -n '"SectionPath": "会社/営業部/"' "$OUT" | cut -d: -f1)
user_line=$(grep -n '"SectionPath": "会社/営業部/鍵付き/"' "$OUT" | cut -d: -f1)
[ -n "$section_line" ] && [ -n "$user_line" ] && [ "$section_line" -lt "$user_line" ] || fail "section before its user"
grep -A4 '"SectionPath": "会社/営業部/鍵付き/"' "$OUT" | grep -q '"Password": "\$argon2id' ||
  fail "the password is stored as a hash"

# A broadcast to three users, with an attachment; "--demo" lets a local folder stand in for the
# share, as the program's "/DEMO" does.
mkdir -p "$E2E_ROOT/share"
echo 議事録 >"$E2E_ROOT/share/議事録.txt"
gbid=$(as author send --broadcast --to a,b --to c --subject 会議のお知らせ --remark "本文" \
  --attach "$E2E_ROOT/share/議事録.txt" --demo)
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
grep -qx "attachment: $E2E_ROOT/share/議事録.txt" "$OUT" || fail "attachment shown"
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

# With WorkFlowAdminSend on, an administrator watches a sequential circular as a Bcc recipient:
# it reaches him in 回覧中 only.
admin org add-user --id x --name 管理者 --path 会社/総務部/ --admin >/dev/null
sed -i 's/^WorkFlowAdminSend=0/WorkFlowAdminSend=1/' "$SERVER/Relaydesk.ini"
watched=$(as author send --sequential --to c --subject 見守り --remark 本文)
expect_eq "$(as x receive)" 1 "the administrator gets his Bcc copy"
expect_eq "$(count x 未確認)" 0 "a Bcc copy is nothing to confirm"
expect_eq "$(gbids x 回覧中)" "$watched" "x's 回覧中"

# The JSON shapes of list and show are stable: keys in this order, numbers and flags unquoted.
# keys INDENT [FROM TO]: the distinct keys at that indentation, in order (between two lines).
keys() {
  sed -n "${2:-1},${3:-\$}p" "$OUT" | grep -oE "^ {$1}\"[A-Za-z]+\":" | tr -d ' ":' | awk '!seen[$0]++' | paste -sd, -
}
as x list 回覧中 --json >"$OUT"
expect_eq "$(keys 2)" "folder,circulars" "list: document"
expect_eq "$(keys 6)" "gbid,CreateDate,CreateUserName,Subject,WorkFlowFlg,ReadCheck,AllConfirmed" "list: circular"
grep -q '"WorkFlowFlg": true,' "$OUT" || fail "list: a flag is a JSON boolean"
as x show "$watched" --json >"$OUT"
expect_eq "$(keys 2)" "header,folders,attachments,recipients,bcc" "show: document"
expect_eq "$(keys 4)" "gbid,CreateDate,CreateUserID,CreateUserName,Subject,Remark,ReadCheck,WorkFlowFlg,SendUserID,SendUserName,SendDate" "show: header"
bcc_line=$(grep -n '^  "bcc"' "$OUT" | cut -d: -f1)
expect_eq "$(keys 6 1 "$bcc_line")" "gbid,SendSeq,SendUserID,SendUserName,Comment,CheckDate,KairanFlg" "show: recipient"
expect_eq "$(keys 6 "$bcc_line")" "gbid,SendUserID,SendUserName" "show: bcc"
grep -q '"SendSeq": 1,' "$OUT" || fail "show: SendSeq is a JSON number"
grep -q '"SendUserID": "x",' "$OUT" || fail "show: x's Bcc record"
grep -q '"folders": \[$' "$OUT" && ! grep -q '"未確認"' "$OUT" || fail "show: x's copy stands in 回覧中 only"

# Logins: a wrong or missing password is refused; a user without one needs none.
expect_status 1 as p receive
expect_eq "$(cat "$ERR")" "ログインに失敗しました。" "missing password"
expect_status 1 as p --password wrong receive
expect_status 0 as p --password secret receive
expect_status 0 as a --password "" receive

# Refusals and usage.
expect_status 1 as a send --broadcast --to nobody --subject x
grep -q '宛先のユーザーＩＤが組織図に存在しません。\[nobody\]' "$ERR" || fail "unknown recipient"
echo x >"$E2E_ROOT/local.txt"
expect_status 1 as a send --broadcast --to b --subject x --attach "$E2E_ROOT/local.txt"
expect_eq "$(head -1 "$ERR")" "共有フォルダから指定してください。" "local attachment"
for missing in //fs/share/なし.txt "$E2E_ROOT/なし.txt"; do
  expect_status 1 as a send --broadcast --to b --subject x --attach "$missing" --demo
  expect_eq "$(cat "$ERR")" "${missing}は存在しません。" "missing attachment $missing"
done
# With the copy folder setting a local file is copied there and the copy attached; a name
# already in the copy folder refuses, since no dialog can ask for another.
mkdir -p "$E2E_ROOT/copy"
printf '[CircleBord]\r\nFileCopy=1\r\nFileCopyDir=%s\r\n' "$E2E_ROOT/copy" >"$E2E_ROOT/pc-a/data/a/user.ini"
expect_status 0 as a send --broadcast --to b --subject コピー --attach "$E2E_ROOT/local.txt" --demo
copied=$(cat "$OUT")
as a show "$copied" >"$OUT"
grep -qx "attachment: $E2E_ROOT/copy/local.txt" "$OUT" || fail "the copy is attached"
[ -f "$E2E_ROOT/copy/local.txt" ] || fail "the file was copied"
expect_status 1 as a send --broadcast --to b --subject コピー --attach "$E2E_ROOT/local.txt" --demo
expect_eq "$(head -1 "$ERR")" "コピーするフォルダにすでに同じファイル名が存在します。" "copy name taken"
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

#!/usr/bin/env bash
# Faults found under load, through separate client processes: one user sending from two PCs in
# the same second, user IDs and texts with control characters, and a circular whose send failed
# sent again from the outbox.
source "$E2E_LIB"

new_office author:作成者 a:甲

# One user on two PCs (two program folders) sends twice at once: two identifiers, two circulars.
for pc in pcA pcB; do
  "$RELAYDESK_CLI" --home "$E2E_ROOT/$pc" --server "$SERVER" --user author \
    send --broadcast --to a --subject "$pc" >"$E2E_ROOT/$pc.gbid" &
done
wait
[ "$(cat "$E2E_ROOT/pcA.gbid")" != "$(cat "$E2E_ROOT/pcB.gbid")" ] || fail "two PCs made one identifier"
expect_eq "$(as a receive)" 2 "both circulars arrive"

# User IDs with control characters or bytes that are not UTF-8 are refused with the user-ID
# message, and nothing is added.
chart_before=$(cli dump-table "$SERVER/cb_user.gbd")
for id in $'tab\there' $'line\nbreak' $'esc\e[31m' $'bad\xff' $'del\x7f'; do
  expect_status 1 admin org add-user --id "$id" --name 名前 --path 会社/総務部/
  grep -q 'ユーザーＩＤに、フォルダ名に使用できない文字が含まれています。' "$ERR" || fail "refusal of $(printf %q "$id")"
done
expect_eq "$(cli dump-table "$SERVER/cb_user.gbd")" "$chart_before" "the chart is unchanged"

# Stored text never reaches the terminal with its control characters; JSON escapes them.
esc=$(as author send --broadcast --to a --subject $'\e]0;title\a\e[2J件名' --remark $'一行目\r\n\e[31m二行目')
as a receive >/dev/null
for command in "list 未確認" "show $esc" "list 回覧中"; do
  # shellcheck disable=SC2086
  as a $command >"$OUT"
  ! grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$OUT" || fail "$command prints control characters"
done
grep -q '件名' "$OUT" || fail "the subject is still shown"
as a show "$esc" >"$OUT"
grep -q '^�\[31m二行目$' "$OUT" || fail "the remark keeps its line break; the escape is replaced"
as a show "$esc" --json >"$OUT"
grep -q '\\u001b\[2J件名' "$OUT" || fail "JSON escapes the control characters"

# A send that fails after the circular was saved leaves it in 送信; send-outbox sends it.
mv "$SERVER/回覧板/a/cb_header.gbd" "$E2E_ROOT/header.saved"
printf 'broken' >"$SERVER/回覧板/a/cb_header.gbd"
expect_status 1 as author send --broadcast --to a --subject 再送
grep -q '送信に失敗しました。' "$ERR" || fail "the failed send is reported"
expect_eq "$(count author 送信)" 1 "the circular waits in the outbox"
waiting=$(gbids author 送信)
expect_status 1 as author send-outbox
mv "$E2E_ROOT/header.saved" "$SERVER/回覧板/a/cb_header.gbd"
expect_status 0 as author send-outbox
expect_eq "$(cat "$OUT")" "$waiting" "send-outbox prints what it sent"
expect_eq "$(count author 送信)" 0 "the outbox is empty"
expect_eq "$(gbids author 送信済 | grep -c "$waiting")" 1 "it stands in 送信済"
expect_eq "$(as a receive)" 1 "the recipient gets it once"
expect_status 0 as author send-outbox
expect_eq "$(cat "$OUT")" "" "an empty outbox sends nothing"

echo "reliability: ok"

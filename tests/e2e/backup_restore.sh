#!/usr/bin/env bash
# Backup and restore through relaydesk-cli: a user's local data comes back byte for byte, a
# refused folder changes nothing, boards are restored without deleting the others, the
# organization chart only by the Administrator; exit codes 0, 1 and 2.
source "$E2E_LIB"

new_office author:作成者 a:甲
admin org add-user --id chief --name 部長 --path 会社/総務部/ --admin >/dev/null
gbid=$(as author send --broadcast --to a --subject 予定 --remark 本文)
expect_eq "$(as a receive)" 1 "a receives"
LOCAL="$E2E_ROOT/pc-a/data/a"
BACKUP="$E2E_ROOT/backup-a"

# Backup, changes, restore: the local data is as it was at the backup.
expect_status 0 as a backup local "$BACKUP"
grep -q 正常にバックアップされました "$ERR" || fail "backup message"
diff -r "$LOCAL" "$BACKUP" >/dev/null || fail "the backup mirrors the local data"
before=$(cd "$LOCAL" && find . -type f -exec sha256sum {} + | sort -k2)
as author send --broadcast --to a --subject 二通目 --remark 本文 >/dev/null
expect_eq "$(as a receive)" 1 "a receives the second"
expect_eq "$(count a 未確認)" 2 "two circulars before the restore"
expect_status 2 as a restore local "$BACKUP"
expect_eq "$(count a 未確認)" 2 "no restore without --yes"
expect_status 0 as a restore local "$BACKUP" --yes
grep -q 正常に復元されました "$ERR" || fail "restore message"
after=$(cd "$LOCAL" && find . -type f -exec sha256sum {} + | sort -k2)
expect_eq "$after" "$before" "restored local data"
expect_eq "$(gbids a 未確認)" "$gbid" "the restored folder"

# A folder without 回覧板 and 掲示板 is refused and changes nothing.
mkdir -p "$E2E_ROOT/plain/回覧板"
expect_status 1 as a restore local "$E2E_ROOT/plain" --yes
grep -q 'Relaydeskのバックアップデータがあるフォルダを指定してください。' "$ERR" || fail "refusal message"
expect_eq "$(cd "$LOCAL" && find . -type f -exec sha256sum {} + | sort -k2)" "$before" "refused restore"

# Boards: administrators only; boards missing from the backup stay.
printf '総務の掲示\r\n' >"$SERVER/掲示板/総務.txt"
expect_status 1 as a backup boards "$E2E_ROOT/wb"
expect_status 0 as chief backup boards "$E2E_ROOT/wb"
printf '書き換え\r\n' >"$SERVER/掲示板/総務.txt"
printf '新しい掲示\r\n' >"$SERVER/掲示板/新設.txt"
expect_status 0 as chief restore boards "$E2E_ROOT/wb" --yes
expect_eq "$(cat "$OUT")" 1 "one board restored"
expect_eq "$(cat "$SERVER/掲示板/総務.txt")" "$(printf '総務の掲示\r')" "restored board"
[ -f "$SERVER/掲示板/新設.txt" ] || fail "a board the backup lacks is kept"
mkdir -p "$E2E_ROOT/nowb"
expect_status 1 as chief restore boards "$E2E_ROOT/nowb" --yes
grep -q '掲示板のバックアップデータがあるフォルダを指定してください。' "$ERR" || fail "board refusal"

# The organization chart: the Administrator only, and only a user table.
expect_status 1 as chief backup org "$E2E_ROOT/組織図.dat"
expect_status 0 admin backup org "$E2E_ROOT/組織図.dat"
cmp -s "$SERVER/cb_user.gbd" "$E2E_ROOT/組織図.dat" || fail "the chart backup is a byte copy"
admin org add-user --id late --name 後任 --path 会社/総務部/ >/dev/null
cp "$SERVER/template/cb_header.gbd" "$E2E_ROOT/header.dat"
expect_status 1 admin restore org "$E2E_ROOT/header.dat" --yes
grep -q '組織図ファイルを指定してください。' "$ERR" || fail "chart refusal"
expect_status 0 admin restore org "$E2E_ROOT/組織図.dat" --yes
cmp -s "$SERVER/cb_user.gbd" "$E2E_ROOT/組織図.dat" || fail "restored chart"
expect_status 1 as late --password "" receive
expect_status 2 admin backup
echo ok

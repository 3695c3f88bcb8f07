#!/usr/bin/env bash
# Backup and restore through relaydesk-cli: a user's local data comes back byte for byte (the
# display list with it), a refused folder or a backup holding a link or a named pipe changes
# nothing, boards are restored to the backup's set, the organization chart only by the
# Administrator; failures name the file; exit codes 0, 1 and 2.
source "$E2E_LIB"

new_office author:作成者 a:甲
admin org add-user --id chief --name 部長 --path 会社/総務部/ --admin >/dev/null
gbid=$(as author send --broadcast --to a --subject 予定 --remark 本文)
expect_eq "$(as a receive)" 1 "a receives"
LOCAL="$E2E_ROOT/pc-a/data/a"
BACKUP="$E2E_ROOT/backup-a"

# The display list is Shift-JIS text despite its extension: backed up and restored as it is.
printf '総務の掲示\r\n' >"$SERVER/掲示板/総務.txt"
printf '総務\r\n' | iconv -f UTF-8 -t CP932 >"$LOCAL/掲示板/wb_disp.gbd"
as a board list | grep -q "^総務	サーバー	表示	" || fail "a displays 総務"

# Backup, changes, restore: the local data is as it was at the backup.
expect_status 0 as a backup local "$BACKUP"
grep -q 正常にバックアップされました "$ERR" || fail "backup message"
diff -r "$LOCAL" "$BACKUP" >/dev/null || fail "the backup mirrors the local data"
before=$(cd "$LOCAL" && find . -type f -exec sha256sum {} + | sort -k2)
as author send --broadcast --to a --subject 二通目 --remark 本文 >/dev/null
expect_eq "$(as a receive)" 1 "a receives the second"
expect_eq "$(count a 未確認)" 2 "two circulars before the restore"
: >"$LOCAL/掲示板/wb_disp.gbd"
expect_status 2 as a restore local "$BACKUP"
expect_eq "$(count a 未確認)" 2 "no restore without --yes"
expect_status 0 as a restore local "$BACKUP" --yes
grep -q 正常に復元されました "$ERR" || fail "restore message"
after=$(cd "$LOCAL" && find . -type f -exec sha256sum {} + | sort -k2)
expect_eq "$after" "$before" "restored local data"
expect_eq "$(gbids a 未確認)" "$gbid" "the restored folder"
as a board list | grep -q "^総務	サーバー	表示	" || fail "the restored display list"

# A failure names the file and the system's reason.
expect_status 1 as a backup local "$E2E_ROOT/no/such/backup"
grep -q "フォルダを作成できません。\[$E2E_ROOT/no/such/backup\]" "$ERR" || fail "backup failure names the folder"

# A backup holding a link or a named pipe is refused, naming it, and changes nothing (the pipe is
# never opened, so nothing waits on it).
echo outside >"$E2E_ROOT/secret"
for kind in link fifo; do
  rm -rf "$E2E_ROOT/bad" && cp -r "$BACKUP" "$E2E_ROOT/bad"
  if [ $kind = link ]; then
    rm "$E2E_ROOT/bad/回覧板/未確認/cb_header.gbd"
    ln -s "$E2E_ROOT/secret" "$E2E_ROOT/bad/回覧板/未確認/cb_header.gbd"
    named="シンボリックリンク）。\[$E2E_ROOT/bad/回覧板/未確認/cb_header.gbd\]"
  else
    mkfifo "$E2E_ROOT/bad/掲示板/pipe"
    named="名前付きパイプ）。\[$E2E_ROOT/bad/掲示板/pipe\]"
  fi
  expect_status 1 as a restore local "$E2E_ROOT/bad" --yes
  grep -q "^復元に失敗しました。" "$ERR" || fail "$kind: restore failure"
  grep -q "$named" "$ERR" || fail "$kind: the refusal names it: $(cat "$ERR")"
  expect_eq "$(cd "$LOCAL" && find . -type f -exec sha256sum {} + | sort -k2)" "$before" "refused $kind"
done

# A folder without 回覧板 and 掲示板 is refused and changes nothing.
mkdir -p "$E2E_ROOT/plain/回覧板"
expect_status 1 as a restore local "$E2E_ROOT/plain" --yes
grep -q 'Relaydeskのバックアップデータがあるフォルダを指定してください。' "$ERR" || fail "refusal message"
expect_eq "$(cd "$LOCAL" && find . -type f -exec sha256sum {} + | sort -k2)" "$before" "refused restore"

# Boards: administrators only; the board set becomes the backup's.
expect_status 1 as a backup boards "$E2E_ROOT/wb"
expect_status 0 as chief backup boards "$E2E_ROOT/wb"
printf '書き換え\r\n' >"$SERVER/掲示板/総務.txt"
as chief board create 新設 >/dev/null
printf '新しい掲示\r\n' >"$SERVER/掲示板/新設.txt"
expect_status 0 as chief restore boards "$E2E_ROOT/wb" --yes
expect_eq "$(cat "$OUT")" 1 "one board restored"
expect_eq "$(cat "$SERVER/掲示板/総務.txt")" "$(printf '総務の掲示\r')" "restored board"
[ ! -e "$SERVER/掲示板/新設.txt" ] || fail "a board the backup lacks is removed"
expect_eq "$(as a board list | cut -f1)" 総務 "the board set after the restore"

# A board backup holding a link is refused, naming it; the boards stay as they are.
mkdir -p "$E2E_ROOT/wblink"
printf '別の掲示\r\n' >"$E2E_ROOT/wblink/総務.txt"
ln -s "$E2E_ROOT/secret" "$E2E_ROOT/wblink/秘密.txt"
expect_status 1 as chief restore boards "$E2E_ROOT/wblink" --yes
grep -q "シンボリックリンク）。\[$E2E_ROOT/wblink/秘密.txt\]" "$ERR" || fail "board link refusal: $(cat "$ERR")"
expect_eq "$(cat "$SERVER/掲示板/総務.txt")" "$(printf '総務の掲示\r')" "boards after a refused restore"
[ ! -e "$SERVER/掲示板/秘密.txt" ] || fail "no board from a link"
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

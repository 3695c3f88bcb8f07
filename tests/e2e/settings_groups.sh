#!/usr/bin/env bash
# The user settings and circular groups of one user through the command-line client: user.ini
# keys with the settings dialog's checks, and the group page's rules.
source "$E2E_LIB"

new_office a:甲 b:乙 c:丙
mkdir -p "$E2E_ROOT/backup"

# Defaults, one key and every key.
expect_eq "$(as a settings get StopTime)" 120 "StopTime default"
as a settings get >"$OUT"
grep -qx 'StopCheckSelf=1' "$OUT" || fail "every key listed"
grep -qx 'ReadComment=確認しました。' "$OUT" || fail "the default comment"

# Numbers in range, folders that exist, the periodic backup only with its folder.
as a settings set ReceiveTime 5
expect_eq "$(as a settings get ReceiveTime)" 5 "ReceiveTime stored"
grep -qx 'ReceiveTime=5' "$E2E_ROOT/pc-a/data/a/user.ini" || grep -q 'ReceiveTime=5' "$E2E_ROOT/pc-a/data/a/user.ini" ||
  fail "written to user.ini"
expect_status 1 as a settings set ReceiveTime -1
expect_status 1 as a settings set ReceiveTime abc
expect_status 1 as a settings set NoSuchKey 1
expect_status 1 as a settings set TimerBackup 1
grep -q 'Relaydeskデータ バックアップフォルダを設定してください。' "$ERR" || fail "backup needs its folder: $(cat "$ERR")"
expect_status 1 as a settings set RelaydeskBackupDir "$E2E_ROOT/missing"
grep -q 'Relaydeskデータ バックアップフォルダに指定したフォルダが存在しません。' "$ERR" || fail "missing folder"
as a settings set RelaydeskBackupDir "$E2E_ROOT/backup"
as a settings set TimerBackup 1
expect_eq "$(as a settings get TimerBackup)" 1 "backup switched on"
expect_status 1 as a settings set KeijiBackupDir "$E2E_ROOT/backup"
expect_eq "$(as a settings get ReceiveTime)" 5 "refusals changed nothing"

# Groups: add with members, list, rename trimmed, members replaced, ambiguous names, delete.
as a group add " 営業 " --members b,c
as a group add 総務
as a group list >"$OUT"
expect_eq "$(sed -n 1p "$OUT")" "$(printf '0\t 営業 \tb,c')" "first group"
expect_eq "$(sed -n 2p "$OUT")" "$(printf '1\t総務\t')" "second group"
expect_status 1 as a group add 企画 --members b,nobody
grep -q 'ユーザーが見つかりません。\[nobody\]' "$ERR" || fail "unknown member"
as a group rename " 営業 " "  営業一課 "
as a group members 営業一課 --set c,B,c
as a group members 営業一課 >"$OUT"
expect_eq "$(cut -f1 "$OUT" | tr '\n' ,)" "c,b," "members in the given order, each once"
as a group add 総務
expect_status 1 as a group delete 総務
grep -q '同じ名前のグループが複数あります。' "$ERR" || fail "ambiguous name refused"
as a group delete 営業一課
as a group list >"$OUT"
expect_eq "$(cut -f1,2 "$OUT" | tr '\t\n' ':,')" "1:総務,2:総務," "group deleted"
# A new group takes the highest ID plus one.
as a group add 企画
expect_eq "$(as a group list | tail -1)" "$(printf '3\t企画\t')" "next ID"
echo "ok"

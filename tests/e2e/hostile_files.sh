#!/usr/bin/env bash
# Files that anyone with write access to the share can plant in the server data folder (links,
# dangling links, FIFOs, folders), and links in a local data folder: each is refused with a
# message naming it, nothing outside the folder is read or written, and no command waits on one
# without bound.
source "$E2E_LIB"

new_office a:甲 b:乙 boss:部長
admin org add-user --id chief --name 課長 --path 会社/総務部/ --admin --password pw >/dev/null
OUTSIDE="$E2E_ROOT/outside"
mkdir -p "$OUTSIDE/box"
echo 秘密の内容 >"$OUTSIDE/secret.txt"
unchanged() { # the outside folder holds exactly what it did
  [ "$(find "$OUTSIDE" | sort | tr '\n' ' ')" == "$OUTSIDE $OUTSIDE/box $OUTSIDE/secret.txt " ] ||
    fail "$1: something was written outside: $(find "$OUTSIDE")"
  [ "$(cat "$OUTSIDE/secret.txt")" == 秘密の内容 ] || fail "$1: the outside file changed"
}
# As `as` and `cli`, but a command that would hang fails the test instead.
bounded_as() {
  local user=$1
  shift
  timeout 90 "$RELAYDESK_CLI" --home "$E2E_ROOT/pc-$user" --server "$SERVER" --user "$user" "$@"
}
bounded_cli() { timeout 90 "$RELAYDESK_CLI" "$@"; }

# Boards that are links: to a file elsewhere, and dangling (its target must not be created).
BOARDS="$SERVER/掲示板"
ln -s "$OUTSIDE/secret.txt" "$BOARDS/外部.txt"
ln -s "$OUTSIDE/new.txt" "$BOARDS/宙吊り.txt"
printf '元\n' >"$E2E_ROOT/base"
printf '書き換え\n' >"$E2E_ROOT/mine"
for board in 外部 宙吊り; do
  expect_status 1 bounded_as a board show "$board"
  grep -q "リンクは使用できません。\[$BOARDS/$board.txt\]" "$ERR" || fail "show $board names the link: $(cat "$ERR")"
  ! grep -q 秘密 "$OUT" || fail "show $board printed the outside file"
  expect_status 1 bounded_as a board save "$board" --base "$E2E_ROOT/base" --text "$E2E_ROOT/mine"
  grep -q "リンクは使用できません。\[$BOARDS/$board.txt\]" "$ERR" || fail "save $board names the link: $(cat "$ERR")"
  unchanged "board $board"
done

# A user box replaced by a link to another folder: nothing is delivered through it.
rm -rf "$SERVER/回覧板/b"
ln -s "$OUTSIDE/box" "$SERVER/回覧板/b"
expect_status 1 bounded_as a send --broadcast --to b --subject 届かない
grep -q "リンクは使用できません。\[$SERVER/回覧板/b\]" "$ERR" || fail "send names the linked box: $(cat "$ERR")"
unchanged "linked user box"
rm "$SERVER/回覧板/b"

# A server table that is a FIFO is refused at once rather than waited on.
mkfifo "$SERVER/回覧板/fifo"
rm -rf "$SERVER/回覧板/boss"
mkdir "$SERVER/回覧板/boss"
mkfifo "$SERVER/回覧板/boss/cb_senduser.gbd"
expect_status 1 bounded_as a send --broadcast --to boss --subject 管 --remark x
grep -q "通常のファイルではないため使用できません。\[$SERVER/回覧板/boss/cb_senduser.gbd\]" "$ERR" ||
  fail "send names the FIFO: $(cat "$ERR")"
rm -rf "$SERVER/回覧板/boss" "$SERVER/回覧板/fifo"

# A folder of the local data folder that is a link: a receive never writes through it.
as a receive >/dev/null
LOCAL="$E2E_ROOT/pc-a/data/a"
rm -rf "$LOCAL/回覧板/未確認"
ln -s "$OUTSIDE/box" "$LOCAL/回覧板/未確認"
as b send --broadcast --to a --subject 来た --remark x >/dev/null
expect_status 1 bounded_as a receive
grep -q "リンクは使用できません。\[$LOCAL/回覧板/未確認\]" "$ERR" || fail "receive names the local link: $(cat "$ERR")"
unchanged "linked local folder"
rm "$LOCAL/回覧板/未確認"

# Lock files of every type: a dangling link, a FIFO, a folder. Each is refused at once with a
# message naming it, listed by `locks` as damaged and removed by an administrator.
gbid=$(as b send --sequential --to a,boss --subject 順番 --remark x)
expect_status 0 as a receive
LOCK="$SERVER/回覧板/$gbid.lock"
plant() {
  case $1 in
  link) ln -s "$OUTSIDE/lock-target" "$LOCK" ;;
  fifo) mkfifo "$LOCK" ;;
  folder) mkdir "$LOCK" && echo x >"$LOCK/inside" ;;
  esac
}
for kind in link fifo folder; do
  plant $kind
  expect_status 1 bounded_as a confirm "$gbid"
  grep -q "ロックファイルが壊れています" "$ERR" && grep -qF "[$LOCK]" "$ERR" ||
    fail "confirm names the damaged $kind lock: $(cat "$ERR")"
  expect_status 0 bounded_cli --server "$SERVER" locks
  grep -q "^$gbid	破損	" "$OUT" || fail "locks lists the $kind lock as damaged: $(cat "$OUT")"
  expect_status 1 bounded_as a unlock "$gbid" --force
  expect_status 0 bounded_as chief --password pw unlock "$gbid" --force
  [ ! -e "$LOCK" ] && [ ! -L "$LOCK" ] || fail "the administrator removed the $kind lock"
  unchanged "$kind lock"
done
expect_status 0 as a confirm "$gbid" --comment 済
expect_eq "$(as boss receive)" 1 "the circular went on after the damaged locks"

echo ok

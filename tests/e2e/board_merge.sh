#!/usr/bin/env bash
# The board merge end to end: two PCs save one board from the same base through relaydesk-cli,
# the first saver's text already on the server when the second saves. Insertions and changes of
# different lines are merged; a different change of the same lines is refused with both versions
# printed and nothing written, unless --keep-both.
source "$E2E_LIB"

new_office u1:一郎 u2:二郎
admin org add-user --id boss --name 部長 --path 会社/総務部/ --admin --password pw >/dev/null
expect_status 0 as boss --password pw board create 案内

# put FILE TEXT: TEXT with "|" for a line break.
put() { printf '%s' "${2//|/$'\n'}" >"$1"; }

# name;base;first saver's text;second saver's text;board afterwards;second saver's exit code
cases=(
  "both append;a|b|;a|b|s|;a|b|m|;a|b|s|m|;0"
  "adjacent lines;a|b|c|;a|B|c|;a|b|C|;a|B|C|;0"
  "same line alike;a|b|;a|X|;a|X|;a|X|;0"
  "same line differently;a|b|c|;a|S|c|;a|M|c|;a|S|c|;1"
  "delete against edit;a|b|c|;a|B|c|;a|c|;a|B|c|;1"
  "empty base;;s|;m|;s|m|;0"
  "missing final line break;a|b;a|b|s|;a|b|m|;a|b|s|m|;0"
)
for c in "${cases[@]}"; do
  IFS=';' read -r name base first second want code <<<"$c"
  put "$E2E_ROOT/base" "$base"
  put "$E2E_ROOT/first" "$first"
  put "$E2E_ROOT/second" "$second"
  put "$E2E_ROOT/want" "$want"
  # The base goes to the server first.
  as boss --password pw board show 案内 >"$E2E_ROOT/now"
  expect_status 0 as boss --password pw board save 案内 --base "$E2E_ROOT/now" --text "$E2E_ROOT/base"
  expect_status 0 as u1 board save 案内 --base "$E2E_ROOT/base" --text "$E2E_ROOT/first"
  expect_status "$code" as u2 board save 案内 --base "$E2E_ROOT/base" --text "$E2E_ROOT/second"
  as u1 board show 案内 >"$E2E_ROOT/got"
  cmp -s "$E2E_ROOT/got" "$E2E_ROOT/want" || fail "$name: board holds [$(cat "$E2E_ROOT/got")]"
done

# The refused save printed both versions; with --keep-both they are stored between marker lines
# that name the saver and the server's text, never "yours".
put "$E2E_ROOT/base" "a|b|c|"
put "$E2E_ROOT/first" "a|B|c|"
put "$E2E_ROOT/second" "a|M|c|"
as boss --password pw board show 案内 >"$E2E_ROOT/now"
expect_status 0 as boss --password pw board save 案内 --base "$E2E_ROOT/now" --text "$E2E_ROOT/base"
expect_status 0 as u1 board save 案内 --base "$E2E_ROOT/base" --text "$E2E_ROOT/first"
expect_status 1 as u2 board save 案内 --base "$E2E_ROOT/base" --text "$E2E_ROOT/second"
grep -qx 'M' "$OUT" && grep -qx 'B' "$OUT" || fail "the conflicting parts were not printed: $(cat "$OUT")"
expect_status 0 as u2 board save 案内 --base "$E2E_ROOT/base" --text "$E2E_ROOT/second" --keep-both
as u1 board show 案内 >"$E2E_ROOT/got"
grep -qx '<<<<<<< 二郎の編集' "$E2E_ROOT/got" || fail "no marker naming the saver: $(cat "$E2E_ROOT/got")"
grep -q '^>>>>>>> サーバーの内容 (' "$E2E_ROOT/got" || fail "no marker naming the server's text"
if grep -q 'あなた' "$E2E_ROOT/got"; then fail "the shared text calls someone's lines yours"; fi
# Every stored line ends in CR LF.
board="$SERVER/掲示板/案内.txt"
[ "$(grep -c $'\r$' "$board")" == "$(wc -l <"$board")" ] || fail "a line without CR LF"
echo ok

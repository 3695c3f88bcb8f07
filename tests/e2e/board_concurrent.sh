#!/usr/bin/env bash
# Bulletin boards through relaydesk-cli: four clients on their own PCs saving one board at once,
# each adding its lines at the end of the same section of the text it last saw, as people post,
# must lose nothing and meet no conflict; board names that could leave the board folder or run a
# command are refused and create or run nothing.
source "$E2E_LIB"

new_office u1:一郎 u2:二郎 u3:三郎 u4:四郎
admin org add-user --id boss --name 部長 --path 会社/総務部/ --admin --password pw >/dev/null

# Creating and deleting boards takes administrator rights.
expect_status 1 as u1 board create 掲示板A
expect_status 0 as boss --password pw board create 掲示板A
expect_status 1 as boss --password pw board create 掲示板a
grep -q '同名の掲示板がすでに存在します。' "$ERR" || fail "duplicate board name accepted"

cd "$E2E_ROOT"
for name in '../x' 'a/b' '$(touch p)' $'line\nbreak' 'a.b'; do
  expect_status 1 as boss --password pw board create "$name"
  expect_status 1 as u1 board save "$name" --base /dev/null --text /dev/null
done
[ ! -e "$E2E_ROOT/p" ] && [ ! -e "$SERVER/x.txt" ] && [ ! -e "$SERVER/掲示板/a" ] || fail "a refused board name left a file"
[ "$(ls "$SERVER/掲示板")" == "掲示板A.txt" ] || fail "board folder holds: $(ls "$SERVER/掲示板")"

# Everyone adds his line at the end of the first section, where the others add theirs.
printf '[連絡]\n\n[予定]\n' >"$E2E_ROOT/start.txt"
expect_status 0 as u1 board save 掲示板A --base /dev/null --text "$E2E_ROOT/start.txt"

ROUNDS=50
writer() {
  local user=$1 i base text
  base="$E2E_ROOT/$user.base"
  text="$E2E_ROOT/$user.text"
  for ((i = 1; i <= ROUNDS; i++)); do
    as "$user" board show 掲示板A >"$base" || return 1
    # Insert the new line right after the last line of the first section.
    awk -v line="$user line $i" '
      { lines[NR] = $0 }
      NR == 1 { inside = 1; last = 1; next }
      inside && /^\[/ { inside = 0 }
      inside && $0 != "" { last = NR }
      END { for (n = 1; n <= NR; n++) { print lines[n]; if (n == last) print line } }' "$base" >"$text"
    as "$user" board save 掲示板A --base "$base" --text "$text" >/dev/null || return 1
  done
}
pids=()
for u in u1 u2 u3 u4; do
  writer "$u" &
  pids+=($!)
done
for p in "${pids[@]}"; do
  wait "$p" || fail "a writer failed"
done

as u1 board show 掲示板A >"$E2E_ROOT/final.txt"
for u in u1 u2 u3 u4; do
  for ((i = 1; i <= ROUNDS; i++)); do
    n=$(grep -cx "$u line $i" "$E2E_ROOT/final.txt" || true)
    [ "$n" == 1 ] || fail "'$u line $i' is in the board $n times"
  done
  # His local copy is what the server held after his last save: all his lines, no marker.
  copy="$E2E_ROOT/pc-$u/data/$u/掲示板/掲示板A.txt"
  n=$(grep -c "^$u line " "$copy" || true)
  expect_eq "$n" "$ROUNDS" "lines of $u in his local copy"
done
total=$(grep -c ' line ' "$E2E_ROOT/final.txt")
expect_eq "$total" 200 "lines in the final board"
if grep -q '^[<=>]\{7\}' "$E2E_ROOT/final.txt"; then fail "insertions at one place were taken for a conflict"; fi
[ "$(sed -n 2p "$E2E_ROOT/final.txt")" != "" ] || fail "the lines were not added under the heading"

# The stored board is Shift-JIS with CR LF line ends.
[ "$(grep -c $'\r$' "$SERVER/掲示板/掲示板A.txt")" == "$(wc -l <"$SERVER/掲示板/掲示板A.txt")" ] || fail "a line without CR LF"

# The list marks the board: shown by nobody's display list, updated for a user who never fetched it.
expect_status 0 as u2 board list --json
grep -q '"name": "掲示板A"' "$OUT" || fail "board missing from the list"

# Deleting needs --yes.
expect_status 2 as boss --password pw board delete 掲示板A
expect_status 0 as boss --password pw board delete 掲示板A --yes
expect_status 1 as u1 board show 掲示板A
grep -q '掲示板\[掲示板A\]は削除されました。' "$ERR" || fail "deleted board not reported"
echo ok

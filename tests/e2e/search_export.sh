#!/usr/bin/env bash
# Searching every local folder and exporting confirmations as CSV, in a small office: circulars
# travel between four clients, then each user finds them by words and filters, and the exports
# are read back by Python's csv module in both encodings.
source "$E2E_LIB"

new_office x:総務花子 a:営業一郎 b:経理次郎 c:開発三郎
printf 'x' >"$E2E_ROOT/日程表.xlsx"
health=$(as x send --broadcast --to a,b,c --subject 春の健康診断 --remark '日程は別紙のとおりです。' \
  --attach "$E2E_ROOT/日程表.xlsx" --demo)
pc=$(as x send --sequential --to a,b --subject 'ＰＣ更新のお知らせ' --remark 'Windows11へ移行します。')
party=$(as b send --broadcast --to x,a,c --subject 忘年会の出欠 --remark '会費は５０００円です。')
for id in x a b c; do as "$id" receive >/dev/null; done
comment_a=$'了解しました。\n午後に行きます, "B棟"'
as a confirm "$health" --comment "$comment_a"
as b confirm "$health" --comment '=1+1'
as a confirm "$pc" --comment 確認
as x confirm "$party" --comment 参加します
for id in x a b c; do as "$id" receive >/dev/null; done

# Words: the folder in front of each line as list prints it; width and case ignored.
expect_status 0 as a search 健康診断
expect_eq "$(cut -f1,2 "$OUT" | tr '\n' ' ')" "確認済	$health 回覧中	$health " "a finds the health check in both folders"
expect_status 0 as a search pc WINDOWS１１
expect_eq "$(cut -f1,2,4 "$OUT" | tr '\n' ' ')" "確認済	$pc	順次 回覧中	$pc	順次 " "half-width words find the full-width subject"
expect_status 0 as x search 参加します
expect_eq "$(cut -f1,2 "$OUT" | tr '\n' ' ')" "確認済	$party 回覧中	$party " "a word only in a comment, once per folder"
expect_status 0 as x search 日程表 --folder 回覧中 --state waiting --json
python3 - "$OUT" "$health" <<'PY' || fail "the JSON of a search"
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
[c] = doc["circulars"]
assert c["folder"] == "回覧中" and c["gbid"] == sys.argv[2], c
assert c["Subject"] == "春の健康診断" and c["CreateUserName"] == "総務花子", c
assert c["AllConfirmed"] is False and c["WorkFlowFlg"] is False, c
PY
expect_status 0 as x search --kind sequential
expect_eq "$(cut -f1 "$OUT" | tr '\n' ' ')" "回覧中 送信済 " "a filter alone"
expect_status 0 as c search 健康診断 --state unread
expect_eq "$(cut -f1,5 "$OUT")" "未確認	未読" "c has not opened it"
expect_status 0 as a search 健康診断 忘年会
expect_eq "$(cat "$OUT")" "" "every word must match"
for bad in "" "--kind x" "--from 2024/02/30" "--folder 受信" "--state later" "--unknown 語"; do
  # shellcheck disable=SC2086
  expect_status 2 as a search $bad
done

# One circular's confirmations, in both encodings, read back as a spreadsheet would.
as x export "$health" -o "$E2E_ROOT/health-utf8.csv"
as x export "$health" --encoding shift-jis -o "$E2E_ROOT/health-sjis.csv"
head -c 3 "$E2E_ROOT/health-utf8.csv" | od -An -tx1 | grep -q 'ef bb bf' || fail "UTF-8 with its byte order mark"
for enc in utf-8-sig:health-utf8.csv cp932:health-sjis.csv; do
  python3 - "$E2E_ROOT/${enc#*:}" "${enc%%:*}" "$comment_a" <<'PY' || fail "reading ${enc#*:}"
import csv, re, sys
path, encoding, comment = sys.argv[1:4]
rows = list(csv.reader(open(path, encoding=encoding, newline="")))
assert rows[0] == ["順番", "氏名", "ID", "確認日時", "コメント", "状態"], rows[0]
date = re.compile(r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}$")
(s1, n1, i1, d1, c1, st1), (s2, n2, i2, d2, c2, st2), (s3, n3, i3, d3, c3, st3) = rows[1:]
assert (s1, n1, i1, c1, st1) == ("1", "営業一郎", "a", comment, "確認済"), rows[1]
assert date.match(d1) and date.match(d2), (d1, d2)
assert (n2, c2, st2) == ("経理次郎", "'=1+1", "確認済"), rows[2]  # no formula for the spreadsheet
assert (s3, n3, d3, c3, st3) == ("3", "開発三郎", "", "", "未確認"), rows[3]
assert len(rows) == 4
PY
done

# A folder, one row per circular; to standard output.
as x export --folder 回覧中 >"$E2E_ROOT/folder.csv"
python3 - "$E2E_ROOT/folder.csv" <<'PY' || fail "reading the folder's export"
import csv, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline="")))
assert rows[0] == ["作成日時", "差出人", "件名", "種別", "宛先数", "確認済数", "未確認の宛先"], rows[0]
by_subject = {r[2]: r for r in rows[1:]}
assert by_subject["春の健康診断"][1:] == ["総務花子", "春の健康診断", "一斉", "3", "2", "開発三郎"], by_subject
assert by_subject["ＰＣ更新のお知らせ"][3:] == ["順次", "2", "1", "経理次郎"], by_subject
assert by_subject["忘年会の出欠"][3:] == ["一斉", "3", "1", "営業一郎、開発三郎"], by_subject
assert len(rows) == 4
PY

# A comment Shift-JIS cannot hold: refused in that encoding, nothing written; UTF-8 keeps it.
as c confirm "$health" --comment '𠮷野家で'
as x receive >/dev/null
expect_status 1 as x export "$health" --encoding shift-jis -o "$E2E_ROOT/none.csv"
grep -q 'Shift-JISで表せない文字' "$ERR" || fail "the refusal names the reason"
[ ! -e "$E2E_ROOT/none.csv" ] || fail "nothing written"
expect_status 0 as x export "$health"
grep -q '𠮷野家で' "$OUT" || fail "UTF-8 keeps every character"
expect_status 1 as x export 20000101000000nobody
expect_status 2 as x export "$health" --encoding latin1
echo "search_export: ok"

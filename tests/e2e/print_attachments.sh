#!/usr/bin/env bash
# relaydesk-cli print, print --pdf (read back with pdftotext), attachments change-path and
# attachments save, on circulars that went through a server data folder.
source "$E2E_LIB"

new_office author:作成者 a:甲 b:乙 c:丙 d:丁

# "--demo" lets local folders stand in for the shares (attachments must exist when sent).
share="$E2E_ROOT/share"
mkdir -p "$share/旧/資料" "$share/旧版"
echo 元 >"$share/旧/議事録.txt"
echo 図 >"$share/旧版/図.png"
gbid=$(as author send --sequential --to a,b,c,d --subject 定例会議 --remark $'一行目\r\n二行目' \
  --attach "$share/旧/議事録.txt" --attach "$share/旧/資料/" --attach "$share/旧版/図.png" --demo)
bare=$(as author send --broadcast --to a --subject 連絡 --remark 短い本文)
rm "$share/旧版/図.png" # gone since it was attached

# The printed lines on standard output.
as author print "$gbid" >"$OUT"
printed_at=$(sed -n 3p "$OUT")
[[ "$printed_at" =~ ^印刷日時：[0-9]{4}/[0-9]{2}/[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2}$ ]] || fail "print date: $printed_at"
rule=----------------------------------------------------------------------
created=$(as author show "$gbid" | sed -n 's/^CreateDate: //p')
expected=$(printf '%s\n' "" "$rule" "$printed_at" "送信日時：$created" "　 差出人：作成者" "　　　件名：定例会議" \
  "　　　種別：順次回覧板" "$rule" "一行目" "二行目" "" \
  "添付ファイル一覧------------------------------------------------------" \
  "$share/旧/議事録.txt" "$share/旧/資料/" "$share/旧版/図.png" "" \
  "宛先一覧-------------------------------------------------------------" \
  "1 甲: - 【】" "2 乙: - 【】" "3 丙: - 【】" "4 丁: - 【】")
expect_eq "$(cat "$OUT")" "$expected" "printed lines"

# The PDF holds the same lines, character for character (also a kanji whose glyph the font shares
# with a radical). Read back, blanks are positions (runs of them compare as one).
pdf="$E2E_ROOT/circular.pdf"
expect_status 0 as author print "$gbid" --pdf "$pdf"
[ -s "$pdf" ] || fail "no PDF written"
# Lines so compared, from the first non-empty line to the last, without the print date (it may
# have moved on by a second between the two runs).
trimmed() { tr -d '\f' | sed -e '/^[[:space:]]*印刷/d' | perl -CSD -ne 's/\s+/ /g; s/^ | $//g; print "$_\n"' | awk '{ l[NR] = $0 } $0 != "" { if (!f) f = NR; t = NR }
  END { for (i = f; i <= t; i++) print l[i] }'; }
pdftotext -layout -enc UTF-8 "$pdf" - | trimmed >"$E2E_ROOT/read.txt"
as author print "$gbid" | trimmed >"$E2E_ROOT/want.txt"
diff "$E2E_ROOT/want.txt" "$E2E_ROOT/read.txt" >&2 || fail "PDF text differs from the printed lines"
expect_status 1 as author print 20000101000000nobody
expect_eq "$(cat "$ERR")" "回覧板が見つかりません。[20000101000000nobody]" "unknown circular"
expect_status 1 as author print "$gbid" --pdf "$E2E_ROOT/missing/dir/x.pdf"

# Path change: letter case ignored, the old path inside a longer folder name untouched, counted
# per folder (回覧中 and 送信済 both hold the circular).
old_upper=$(printf '%s' "$share/旧" | tr 'a-z' 'A-Z')
mkdir -p "$E2E_ROOT/new"
expect_status 1 as author attachments change-path "" "$E2E_ROOT/new"
expect_eq "$(cat "$ERR")" "変更前のファイルパスを入力してください。" "old path empty"
expect_status 1 as author attachments change-path "$old_upper" "　"
expect_eq "$(cat "$ERR")" "変更後のファイルパスを入力してください。" "new path empty"
expect_status 1 as author attachments change-path "$old_upper" "$E2E_ROOT/none"
expect_eq "$(cat "$ERR")" "入力された変更後のファイルパスのフォルダが存在しません。" "new path missing"
expect_status 0 as author attachments change-path "$old_upper" "$E2E_ROOT/new"
expect_eq "$(cat "$OUT")" "4個の添付ファイルのファイルパスを変更しました。" "changed count"
as author show "$gbid" >"$OUT"
expect_eq "$(sed -n 's/^attachment: //p' "$OUT")" "$E2E_ROOT/new/議事録.txt
$E2E_ROOT/new/資料/
$share/旧版/図.png" "changed paths"
expect_status 0 as author attachments change-path "$old_upper" "$E2E_ROOT/new"
expect_eq "$(cat "$OUT")" "変更する添付ファイルはありませんでした。" "nothing left to change"
# The recipient's copy still points to the old place.
as a receive >/dev/null
as a show "$gbid" >"$OUT"
grep -qx "attachment: $share/旧/議事録.txt" "$OUT" || fail "another user's copy unchanged"

# Saving attachments.
echo 内容 >"$E2E_ROOT/new/議事録.txt"
mkdir -p "$E2E_ROOT/new/資料" "$E2E_ROOT/saved"
expect_status 0 as author attachments save "$gbid" 1 "$E2E_ROOT/saved"
expect_eq "$(cat "$E2E_ROOT/saved/議事録.txt")" 内容 "saved into a folder"
expect_status 0 as author attachments save "$gbid" 1 "$E2E_ROOT/saved/写し.txt"
expect_eq "$(cat "$E2E_ROOT/saved/写し.txt")" 内容 "saved under a name"
expect_status 1 as author attachments save "$gbid" 2 "$E2E_ROOT/saved"
expect_eq "$(cat "$ERR")" "フォルダは保存できません。

$E2E_ROOT/new/資料/" "a folder is refused"
expect_status 1 as author attachments save "$gbid" 3 "$E2E_ROOT/saved"
expect_eq "$(cat "$ERR")" "ファイルが存在しません。

$share/旧版/図.png" "a missing file"
expect_status 1 as author attachments save "$gbid" 4 "$E2E_ROOT/saved"
expect_status 2 as author attachments save "$gbid" 0 "$E2E_ROOT/saved"
expect_status 1 as author attachments save "$bare" 1 "$E2E_ROOT/saved"
echo ok

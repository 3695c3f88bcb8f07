#!/usr/bin/env bash
# A server data folder on a full disk (a small tmpfs in a private mount namespace): sending and
# receiving report the failure with the system's message and exit 1, every table still opens, and
# once there is room again nothing is lost and nothing arrives twice.
if [ -z "${RD_IN_MOUNT_NS:-}" ]; then
  if ! unshare -rm true 2>/dev/null; then
    echo "full_disk: skipped (no private mount namespace here)"
    exit 0
  fi
  RD_IN_MOUNT_NS=1 exec unshare -rm bash "$0" "$@"
fi
source "$E2E_LIB"

MOUNT="$SERVER"
mkdir -p "$MOUNT"
mount -t tmpfs -o size=1m tmpfs "$MOUNT"
trap 'umount "$MOUNT"; rm -rf "$E2E_ROOT"' EXIT
SERVER="$MOUNT/data"
new_office author:作成者 a:甲
as a receive >/dev/null # makes a's user box

filler="$SERVER/../filler"
fill() { dd if=/dev/zero of="$filler" bs=4k 2>/dev/null || true; }
unfill() { rm -f "$filler"; }

every_table_opens() {
  local f
  while IFS= read -r -d '' f; do
    cli dump-table "$f" >/dev/null || fail "$f does not open"
  done < <(find "$E2E_ROOT" -name '*.gbd' -print0)
}

# Sending into a full server data folder fails and says why; the circular waits in the outbox.
fill
expect_status 1 as author send --broadcast --to a --subject 満杯
grep -q '送信に失敗しました。' "$ERR" || fail "the failed send is reported"
grep -q 'No space left on device' "$ERR" || fail "the system's message is shown: $(cat "$ERR")"
expect_eq "$(count author 送信)" 1 "the circular waits in the outbox"
every_table_opens
unfill
expect_status 0 as author send-outbox
expect_eq "$(as a receive)" 1 "sent again once there is room"

# Room for a table's journal but not for the table's growth: the send fails, and the failed save
# never takes effect later (no journal is left to be rolled forward into the recipient's box).
big=$(head -c 5000 /dev/zero | tr '\0' x)
free_pages=$(stat -f -c '%a' "$SERVER")
dd if=/dev/zero of="$filler" bs="$(stat -f -c '%S' "$SERVER")" count=$((free_pages - 2)) 2>/dev/null
expect_status 1 as author send --broadcast --to a --subject 大きい --remark "$big"
grep -q 'No space left on device' "$ERR" || fail "the failed save is reported: $(cat "$ERR")"
refused=$(gbids author 送信)
[ -z "$(find "$SERVER" -name '*.journal')" ] || fail "a journal of the refused save is left"
unfill
expect_eq "$(as a receive)" 0 "the refused send reached nobody"
expect_status 0 as author send-outbox
expect_eq "$(cat "$OUT")" "$refused" "sent from the outbox"
expect_eq "$(as a receive)" 1 "it arrives once there is room"

# Receiving when the user box cannot be written back fails and says why; the next receive after
# room is made finishes the job without taking anything twice.
sent=$(as author send --broadcast --to a --subject 受信時に満杯)
fill
expect_status 1 as a receive
grep -q 'No space left on device' "$ERR" || fail "the receive names the full disk: $(cat "$ERR")"
every_table_opens
unfill
expect_status 0 as a receive
expect_eq "$(gbids a 未確認 | grep -c "$sent")" 1 "the circular stands once in 未確認"
box_records=$(cli dump-table "$SERVER/回覧板/a/cb_header.gbd" | grep -c '"gbid": "' || true)
expect_eq "$box_records" 0 "the user box is empty again"

# A circular sent after all that still arrives.
later=$(as author send --broadcast --to a --subject その後)
expect_eq "$(as a receive)" 1 "a later circular arrives"
expect_eq "$(gbids a 未確認 | grep -c "$later")" 1 "and stands in 未確認"
echo "full_disk: ok"

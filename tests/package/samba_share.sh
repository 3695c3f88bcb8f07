#!/usr/bin/env bash
# The deployment guide's Samba share, served for real: the share section is checked by testparm
# and used by an smbd on 127.0.0.1 in a network namespace of its own (its own mount namespace
# gives it the guide's /srv/relaydesk, group and account without touching this machine's). smbclient
# puts, renames and gets a table file and a board; relaydesk-cli then reads both intact in the
# share's folder. Usage: samba_share.sh GUIDE. Exit 77 (skipped) without root or Samba.
set -euo pipefail

guide=$1
: "${RELAYDESK_CLI:?RELAYDESK_CLI must name the relaydesk-cli executable}"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ -z "${RD_SAMBA_INSIDE:-}" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: serving a share with smbd needs root" >&2
    exit 77
  fi
  for tool in smbd smbclient testparm smbpasswd unshare ip; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed (run scripts/setup)" >&2; exit 77; }
  done
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/rd-samba.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  RD_SAMBA_INSIDE=$tmp unshare --net --mount --propagation private bash "$0" "$@"
  exit
fi

tmp=$RD_SAMBA_INSIDE
export RELAYDESK_HOME="$tmp/home"
cli() { "$RELAYDESK_CLI" "$@"; }
ip link set lo up

# The guide's share section, as the administrator copies it.
share=$(awk '/tests\/package\/samba_share.sh/ { marked = 1; next }
  marked && /^```ini$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside { print }' "$guide")
grep -q '^\[relaydesk\]$' <<<"$share" || fail "no [relaydesk] share section in $guide"

# The guide's folder, group and account, in this mount namespace only.
mkdir -p "$tmp/srv" "$tmp/etc" "$tmp/samba"/{private,lock,state,cache,pid,ncalrpc}
mount --bind "$tmp/srv" /srv
cp /etc/passwd /etc/group "$tmp/etc/"
echo "relaydesk:x:64990:" >>"$tmp/etc/group"
echo "rd-pc01:x:64990:64990::/nonexistent:/usr/sbin/nologin" >>"$tmp/etc/passwd"
mount --bind "$tmp/etc/passwd" /etc/passwd
mount --bind "$tmp/etc/group" /etc/group

conf="$tmp/smb.conf"
cat >"$conf" <<CONF
[global]
   server role = standalone server
   interfaces = lo
   bind interfaces only = yes
   smb ports = 445
   server min protocol = SMB3
   passdb backend = tdbsam:$tmp/samba/private/passdb.tdb
   private dir = $tmp/samba/private
   lock directory = $tmp/samba/lock
   state directory = $tmp/samba/state
   cache directory = $tmp/samba/cache
   pid directory = $tmp/samba/pid
   ncalrpc dir = $tmp/samba/ncalrpc
   log file = $tmp/samba/log.%m
   load printers = no
   printcap name = /dev/null
   disable spoolss = yes

$share
CONF
testparm -s "$conf" >"$tmp/testparm.out" 2>"$tmp/testparm.err" || { cat "$tmp/testparm.err" >&2; fail "testparm refused the share"; }
! grep -qi 'unknown parameter\|error' "$tmp/testparm.err" || { cat "$tmp/testparm.err" >&2; fail "testparm warned"; }
grep -q '^\[relaydesk\]$' "$tmp/testparm.out" || fail "testparm does not list the share"

# The server data folder as the guide's section 2.2 makes it.
cli init-server /srv/relaydesk --admin-password adm >/dev/null
chgrp -R relaydesk /srv/relaydesk
find /srv/relaydesk -type d -exec chmod 2770 {} +
find /srv/relaydesk -type f -exec chmod 0660 {} +
printf 'pw-01\npw-01\n' | smbpasswd -c "$conf" -a -s rd-pc01 >/dev/null

smbd --foreground --debug-stdout -s "$conf" >"$tmp/smbd.log" 2>&1 &
smbd_pid=$!
trap 'kill -TERM -- -$smbd_pid 2>/dev/null || kill -TERM $smbd_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  (exec 3<>/dev/tcp/127.0.0.1/445) 2>/dev/null && break
  kill -0 $smbd_pid 2>/dev/null || { cat "$tmp/smbd.log" >&2; fail "smbd ended"; }
  sleep 0.1
done

# A table file and a board made elsewhere, with Japanese names and text.
src="$tmp/src"
cli init-server "$src" --admin-password adm >/dev/null
for spec in sato:佐藤花子 suzuki:鈴木一郎; do
  cli --server "$src" --user Administrator --password adm \
    org add-user --id "${spec%%:*}" --name "${spec#*:}" --path 会社/総務部/ >/dev/null
done
cli --server "$src" --user Administrator --password adm board create 連絡 >/dev/null
printf '本日の予定\n・会議 10時\n' >"$tmp/text"
cli --server "$src" --user sato board save 連絡 --base /dev/null --text "$tmp/text" >/dev/null

# Put under a temporary name, rename over the old one (the way ini files are replaced), get back.
mkdir "$tmp/back"
smbclient //127.0.0.1/relaydesk -U 'rd-pc01%pw-01' -m SMB3 -c "
  put $src/cb_user.gbd cb_user.gbd.new; rename cb_user.gbd.new cb_user.gbd -f;
  cd 掲示板; put $src/掲示板/連絡.txt 連絡.txt.new; rename 連絡.txt.new 連絡.txt;
  get 連絡.txt $tmp/back/連絡.txt; cd ..; get cb_user.gbd $tmp/back/cb_user.gbd" >"$tmp/smbclient.log" 2>&1 ||
  { cat "$tmp/smbclient.log" >&2; fail "smbclient"; }
! grep -q NT_STATUS "$tmp/smbclient.log" || { cat "$tmp/smbclient.log" >&2; fail "smbclient reported an error"; }

for f in cb_user.gbd 掲示板/連絡.txt; do
  cmp "$src/$f" "/srv/relaydesk/$f" || fail "$f changed on its way into the share"
  [ "$(stat -c '%G %a' "/srv/relaydesk/$f")" == "relaydesk 660" ] ||
    fail "$f in the share: $(stat -c '%U %G %a' "/srv/relaydesk/$f")"
done
cmp "$src/cb_user.gbd" "$tmp/back/cb_user.gbd" || fail "cb_user.gbd changed on its way back"
cmp "$src/掲示板/連絡.txt" "$tmp/back/連絡.txt" || fail "the board changed on its way back"
[ ! -e /srv/relaydesk/cb_user.gbd.new ] || fail "the renamed table is still there"
[ "$(cli dump-table /srv/relaydesk/cb_user.gbd)" == "$(cli dump-table "$src/cb_user.gbd")" ] ||
  fail "dump-table reads another table in the share"
cli dump-table /srv/relaydesk/cb_user.gbd | grep -q 鈴木一郎 || fail "the user table lost a user"
[ "$(cli --server /srv/relaydesk --user sato board show 連絡)" == "$(cat "$tmp/text")" ] ||
  fail "board show in the share: $(cli --server /srv/relaydesk --user sato board show 連絡)"
echo "the guide's share served a table file and a board intact"

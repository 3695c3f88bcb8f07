#!/usr/bin/env bash
# Runs test programs against a real Active Directory domain controller: a Samba AD DC provisioned
# into a temporary folder, serving only LDAP on the loopback interface, filled with a company
# unit, sections, users with Japanese names and the administrators' group. It is stopped and
# removed on every way out. Usage: samba_dc.bash PROGRAM [PROGRAM ...]
# Each program runs with RD_DC_SERVER, RD_DC_DOMAIN, RD_DC_COMPANY, RD_DC_BIND_USER and
# RD_DC_BIND_PASSWORD in its environment. Exit 77 (skipped) where port 389 cannot be bound.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the domain controller test needs root to bind the LDAP port 389" >&2
  exit 77
fi
for tool in samba samba-tool /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "samba is not installed: run scripts/setup" >&2; exit 1; }
done

readonly DOMAIN=rdtest.example
readonly NETBIOS=RDTEST
readonly COMPANY=Company
readonly ADMINPASS='Adm1n!Relaydesk'
readonly BINDPASS='B1nd!Relaydesk'
readonly START_TIMEOUT=90

# One domain controller on this machine at a time: port 389 is shared by every worktree.
exec 9>/tmp/relaydesk-samba-dc.lock
if ! flock -w 600 9; then
  echo "another domain controller test held the lock for 10 minutes" >&2
  exit 1
fi

dir=$(mktemp -d /tmp/relaydesk-dc.XXXXXX)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

if (exec 3<>/dev/tcp/127.0.0.1/389) 2>/dev/null; then
  echo "port 389 on 127.0.0.1 is already taken by another server" >&2
  exit 1
fi

echo "provisioning a Samba AD DC in $dir" >&2
samba-tool domain provision --use-rfc2307 --dns-backend=NONE --server-role=dc \
  --realm="${DOMAIN^^}" --domain="$NETBIOS" --adminpass="$ADMINPASS" \
  --host-name=rddc --host-ip=127.0.0.1 --targetdir="$dir" \
  --option="interfaces = lo" --option="bind interfaces only = yes" \
  --option="server services = ldap" --option="ldap server require strong auth = no" \
  --option="ldb:nosync = true" \
  >"$dir/provision.log" 2>&1 || { cat "$dir/provision.log" >&2; exit 1; }

# The simple bind of the test account goes over plain LDAP on the loopback interface; provision
# does not carry this option into smb.conf, so it is set there.
sed -i 's/^\[global\]$/[global]\n\tldap server require strong auth = no/' "$dir/etc/smb.conf"
grep -q 'ldap server require strong auth = no' "$dir/etc/smb.conf" || { echo "smb.conf was not amended" >&2; exit 1; }

# The directory's content, written straight into the new database before the server starts.
/usr/bin/python3 - "$dir/etc/smb.conf" "$DOMAIN" "$COMPANY" "$BINDPASS" <<'PY' 2>&1 || { echo "filling the directory failed" >&2; exit 1; }
import sys
from samba.param import LoadParm
from samba.auth import system_session
from samba.samdb import SamDB

conf, domain, company, bindpass = sys.argv[1:5]
lp = LoadParm()
lp.load(conf)
db = SamDB(url=lp.samdb_url(), session_info=system_session(), lp=lp)
base = str(db.domain_dn())
top = "OU=%s,%s" % (company, base)

def ou(dn):
    db.add({"dn": dn, "objectClass": "organizationalUnit"})

def user(cn, sam, parent, display):
    dn = "CN=%s,%s" % (cn, parent)
    db.add({"dn": dn, "objectClass": "user", "sAMAccountName": sam, "displayName": display,
            "userPrincipalName": "%s@%s" % (sam, domain)})
    return dn

ou(top)
ou("OU=営業部,%s" % top)
ou("OU=東京支店,OU=営業部,%s" % top)
ou("OU=開発部,%s" % top)
yamada = user("山田 太郎", "yamada", "OU=営業部," + top, "山田 太郎")
user("鈴木 花子", "suzuki", "OU=東京支店,OU=営業部," + top, "鈴木 花子")
kato = user("加藤 \\(営業\\)", "kato", "OU=営業部," + top, "加藤 (営業)")
user("佐藤 次郎", "sato", "OU=開発部," + top, "佐藤 次郎")
user("オニール", "o'neil", "OU=開発部," + top, "オニール 健")
user("社長", "boss", top, "社長 一郎")
# Someone outside the company unit, and the account the program binds with.
user("外部 三郎", "outsider", "CN=Users," + base, "外部 三郎")
db.newuser("rdbind", bindpass)
db.add({"dn": "CN=リレーデスク管理者,%s" % top, "objectClass": "group",
        "sAMAccountName": "リレーデスク管理者", "member": [yamada, kato]})
PY

echo "starting samba" >&2
setsid samba -s "$dir/etc/smb.conf" -i -M single >"$dir/samba.log" 2>&1 &
pid=$!
# Should this script itself be killed outright (a ctest time-out), nothing stays behind either.
(
  while kill -0 $$ 2>/dev/null; do sleep 1; done
  kill -KILL -- "-$pid" 2>/dev/null
  rm -rf "$dir"
) </dev/null >/dev/null 2>&1 &

deadline=$((SECONDS + START_TIMEOUT))
until (exec 3<>/dev/tcp/127.0.0.1/389) 2>/dev/null; do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "samba ended before it served LDAP:" >&2; tail -40 "$dir/samba.log" >&2; exit 1
  fi
  if [ $SECONDS -ge $deadline ]; then
    echo "samba did not serve LDAP within ${START_TIMEOUT}s:" >&2; tail -40 "$dir/samba.log" >&2; exit 1
  fi
  sleep 0.2
done
echo "samba serves LDAP on 127.0.0.1:389 after ${SECONDS}s" >&2

export RD_DC_SERVER=127.0.0.1 RD_DC_DOMAIN=$DOMAIN RD_DC_COMPANY=$COMPANY
export RD_DC_BIND_USER="$NETBIOS\\rdbind" RD_DC_BIND_PASSWORD="$BINDPASS"
status=0
for program in "$@"; do
  echo "running $program" >&2
  "$program" || status=1
done
if [ $status -ne 0 ]; then
  echo "--- the end of samba's log:" >&2
  tail -30 "$dir/samba.log" >&2
fi
exit $status

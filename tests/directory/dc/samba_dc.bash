#!/usr/bin/env bash
# Runs test programs against a real Active Directory domain controller: a Samba AD DC provisioned
# into a temporary folder with its default for strong authentication, serving LDAP (389, with
# StartTLS), LDAPS (636) and Kerberos (88) on the loopback interface, filled with a company unit,
# sections, users with Japanese names and the administrators' group. Where it may, it runs in a
# network and mount namespace of its own, where the DC's name resolves to 127.0.0.1 and no other
# server's ports are in the way. It is stopped and removed on every way out.
# Usage: samba_dc.bash PROGRAM [PROGRAM ...]
# Each program runs with RD_DC_SERVER (the DC's name), RD_DC_ADDRESS (127.0.0.1), RD_DC_DOMAIN, RD_DC_REALM, RD_DC_COMPANY, RD_DC_BIND_USER, RD_DC_BIND_PASSWORD,
# RD_DC_USER_PASSWORD (every person's), RD_DC_CA (the DC's CA certificate), RD_DC_OTHER_CA (a CA
# that did not sign it) and KRB5_CONFIG (a krb5.conf naming the DC's KDC) in its environment.
# Exit 77 (skipped) without root, when a port it needs on 127.0.0.1 is in use, or when the DC's
# name cannot be made to resolve to 127.0.0.1 (no namespace of its own and no such host entry).
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the domain controller test needs root to bind the ports 88, 389 and 636" >&2
  exit 77
fi
for tool in samba samba-tool /usr/bin/python3 openssl kinit; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: run scripts/setup" >&2; exit 1; }
done

readonly DOMAIN=rdtest.example
readonly REALM=${DOMAIN^^}
readonly NETBIOS=RDTEST
readonly HOST=rddc
readonly FQDN=$HOST.$DOMAIN
readonly COMPANY=Company
readonly ADMINPASS='Adm1n!Relaydesk'
readonly BINDPASS='B1nd!Relaydesk'
readonly USERPASS='Us3r!Relaydesk'
readonly START_TIMEOUT=90

# RD_DC_NO_NAMESPACE=1 runs it on this machine's own network, as where no namespace can be made.
outer=$(readlink /proc/self/ns/net)
if [ -z "${RD_DC_INSIDE:-}" ] && [ -z "${RD_DC_NO_NAMESPACE:-}" ] &&
  unshare --net --mount --propagation private true 2>/dev/null; then
  RD_DC_INSIDE=$outer exec unshare --net --mount --propagation private bash "$0" "$@"
fi
# The host entry below is made only inside a namespace of this script's own making.
if [ -n "${RD_DC_INSIDE:-}" ] && [ "$RD_DC_INSIDE" = "$outer" ]; then
  echo "RD_DC_INSIDE is set outside the test's own namespace" >&2
  exit 1
fi

dir=$(mktemp -d /tmp/relaydesk-dc.XXXXXX)
if [ -n "${RD_DC_INSIDE:-}" ]; then
  ip link set lo up
  # The DC's name, in this mount namespace only.
  { cat /etc/hosts; echo "127.0.0.1 $FQDN $HOST"; } >"$dir/hosts"
  mount --bind "$dir/hosts" /etc/hosts
else
  # One domain controller on this machine at a time: the ports are shared by every worktree.
  exec 9>/tmp/relaydesk-samba-dc.lock
  if ! flock -w 600 9; then
    echo "another domain controller test held the lock for 10 minutes" >&2
    rm -rf "$dir"
    exit 1
  fi
fi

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

for port in 88 389 636; do
  if (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then
    echo "SKIPPED: port $port on 127.0.0.1 is already in use by another server" >&2
    exit 77
  fi
done
# Kerberos and the certificate name the DC by its name, not by its address.
if [ "$(getent hosts "$FQDN" | awk '{print $1; exit}')" != 127.0.0.1 ]; then
  echo "SKIPPED: $FQDN does not resolve to 127.0.0.1 and no namespace of its own could be made" >&2
  exit 77
fi

# The DC's certificate, signed by a CA of the test's own, and a second CA that signed nothing.
mkdir -p "$dir/tls"
(
  cd "$dir/tls"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Relaydesk test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout ca.key -out ca.pem
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Another CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout other.key -out other.pem
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$FQDN" -keyout key.pem -out dc.csr
  printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\n' "$FQDN" >ext.cnf
  openssl x509 -req -in dc.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf -out cert.pem
  chmod 600 key.pem
) >"$dir/tls.log" 2>&1 || { cat "$dir/tls.log" >&2; exit 1; }

echo "provisioning a Samba AD DC in $dir" >&2
samba-tool domain provision --use-rfc2307 --dns-backend=NONE --server-role=dc \
  --realm="$REALM" --domain="$NETBIOS" --adminpass="$ADMINPASS" \
  --host-name=$HOST --host-ip=127.0.0.1 --targetdir="$dir" \
  --option="interfaces = lo" --option="bind interfaces only = yes" \
  --option="server services = ldap, kdc" --option="ldb:nosync = true" \
  >"$dir/provision.log" 2>&1 || { cat "$dir/provision.log" >&2; exit 1; }

# Provision does not carry these options into smb.conf.
sed -i "s|^\[global\]\$|[global]\n\tserver services = ldap, kdc\n\ttls enabled = yes\n\ttls keyfile = $dir/tls/key.pem\n\ttls certfile = $dir/tls/cert.pem\n\ttls cafile = $dir/tls/ca.pem|" \
  "$dir/etc/smb.conf"
grep -q "tls certfile = $dir/tls/cert.pem" "$dir/etc/smb.conf" || { echo "smb.conf was not amended" >&2; exit 1; }
if grep -qi 'require strong auth' "$dir/etc/smb.conf"; then
  echo "smb.conf weakens the strong authentication default" >&2
  exit 1
fi

cat >"$dir/krb5.conf" <<KRB
[libdefaults]
	default_realm = $REALM
	dns_lookup_realm = false
	dns_lookup_kdc = false
	rdns = false
	ignore_acceptor_hostname = false
[realms]
	$REALM = {
		kdc = 127.0.0.1
	}
[domain_realm]
	.$DOMAIN = $REALM
	$DOMAIN = $REALM
KRB

# The directory's content, written straight into the new database before the server starts.
/usr/bin/python3 - "$dir/etc/smb.conf" "$DOMAIN" "$COMPANY" "$BINDPASS" "$USERPASS" "$HOST" <<'PY' 2>&1 || { echo "filling the directory failed" >&2; exit 1; }
import sys
import ldb
from samba.param import LoadParm
from samba.auth import system_session
from samba.samdb import SamDB

conf, domain, company, bindpass, userpass, host = sys.argv[1:7]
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
    # Every person can get a Kerberos ticket.
    db.setpassword("(sAMAccountName=%s)" % sam.replace("'", "\\27"), userpass,
                   force_change_at_next_login=False)
    db.enable_account("(sAMAccountName=%s)" % sam.replace("'", "\\27"))
    return dn

# The LDAP service names of the DC, which samba_spnupdate would add with a DNS service.
fqdn = "%s.%s" % (host, domain)
m = ldb.Message()
m.dn = db.search(base=base, expression="(sAMAccountName=%s$)" % host.upper(), attrs=[])[0].dn
m["servicePrincipalName"] = ldb.MessageElement(
    ["ldap/%s" % fqdn, "ldap/%s/%s" % (fqdn, domain), "ldap/%s" % host.upper()],
    ldb.FLAG_MOD_ADD, "servicePrincipalName")
db.modify(m)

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
for port in 389 636 88; do
  until (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "samba ended before it served port $port:" >&2; tail -40 "$dir/samba.log" >&2; exit 1
    fi
    if [ $SECONDS -ge $deadline ]; then
      echo "samba did not serve port $port within ${START_TIMEOUT}s:" >&2; tail -40 "$dir/samba.log" >&2; exit 1
    fi
    sleep 0.2
  done
done
echo "samba serves LDAP, LDAPS and Kerberos on 127.0.0.1 after ${SECONDS}s" >&2

export RD_DC_SERVER=$FQDN RD_DC_ADDRESS=127.0.0.1 RD_DC_DOMAIN=$DOMAIN RD_DC_REALM=$REALM RD_DC_COMPANY=$COMPANY
export RD_DC_BIND_USER="$NETBIOS\\rdbind" RD_DC_BIND_PASSWORD="$BINDPASS" RD_DC_USER_PASSWORD="$USERPASS"
export RD_DC_CA="$dir/tls/ca.pem" RD_DC_OTHER_CA="$dir/tls/other.pem" KRB5_CONFIG="$dir/krb5.conf"
# No ticket of the person running the test reaches the programs unasked.
export KRB5CCNAME="FILE:$dir/no-ticket"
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

# Shared helpers of the end-to-end tests: one server data folder and one program folder per
# client (per PC) in a temporary directory, each client driven through relaydesk-cli.
set -euo pipefail

: "${RELAYDESK_CLI:?RELAYDESK_CLI must name the relaydesk-cli executable}"
E2E_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/rd-e2e.XXXXXX")
trap 'rm -rf "$E2E_ROOT"' EXIT
SERVER="$E2E_ROOT/server"
ADMIN_PASSWORD=e2e-admin

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cli() { "$RELAYDESK_CLI" "$@"; }

# as ID [--password PW] COMMAND ...: the client of user ID on its own PC.
as() {
  local user=$1
  shift
  "$RELAYDESK_CLI" --home "$E2E_ROOT/pc-$user" --server "$SERVER" --user "$user" "$@"
}

admin() { "$RELAYDESK_CLI" --server "$SERVER" --user Administrator --password "$ADMIN_PASSWORD" "$@"; }

# new_office ID:NAME ...: a fresh server data folder with these users in 会社/総務部/.
new_office() {
  cli init-server "$SERVER" --admin-password "$ADMIN_PASSWORD" >/dev/null
  local spec
  for spec in "$@"; do
    admin org add-user --id "${spec%%:*}" --name "${spec#*:}" --path 会社/総務部/ >/dev/null
  done
}

expect_eq() {
  [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"
}

# expect_status CODE COMMAND ...: runs the command; its stdout and stderr are left in $OUT and $ERR.
OUT="$E2E_ROOT/out"
ERR="$E2E_ROOT/err"
expect_status() {
  local want=$1
  shift
  local rc=0
  "$@" >"$OUT" 2>"$ERR" || rc=$?
  [ "$rc" -eq "$want" ] || fail "$* exited $rc, expected $want; stderr: $(cat "$ERR")"
}

# The gbids of a folder of user ID, newest first, one per line.
gbids() { as "$1" list "$2" | cut -f1; }
count() { gbids "$1" "$2" | grep -c . || true; }

#!/usr/bin/env bash
# The Debian package, made by cpack from this build, installed into a scratch root with dpkg:
# the installed relaydesk-cli creates an office, sends, receives, saves a board (the merge the program does itself) and prints a PDF (the installed relaydesk-print); the package's dependencies are
# installed here; removing the package leaves only the users' data. Usage: install.sh BUILD_DIR
# Exit 77 (skipped) where it cannot run: not root, or no dpkg.
set -euo pipefail

build=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: installing a package with dpkg needs root" >&2
  exit 77
fi
for tool in dpkg dpkg-deb cpack pdftotext; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed (run scripts/setup)" >&2; exit 77; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/rd-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log" >&2; fail "cpack"; }
deb=$(find "$tmp/out" -maxdepth 1 -name 'relaydesk_*_amd64.deb')
[ -n "$deb" ] || fail "no relaydesk_<version>_amd64.deb in $(ls "$tmp/out")"
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" == "relaydesk_${version}_amd64.deb" ] || fail "file name $(basename "$deb")"

# Every dependency (shared libraries and diff3) is a package this machine has installed.
depends=$(dpkg-deb -f "$deb" Depends)
grep -q '\bdiffutils\b' <<<"$depends" || fail "Depends lacks diffutils: $depends"
grep -q '\bqt6-translations-l10n\b' <<<"$depends" || fail "Depends lacks qt6-translations-l10n: $depends"
grep -q '\blibc6\b' <<<"$depends" || fail "Depends not computed from the binaries: $depends"
while read -r alternatives; do
  ok=""
  while read -r name; do
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" && ok=1
  done < <(tr '|' '\n' <<<"$alternatives" | sed 's/(.*)//; s/:any//; s/ //g')
  [ -n "$ok" ] || fail "dependency not installed here: $alternatives"
done < <(tr ',' '\n' <<<"$depends")

root="$tmp/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The scratch root has none of the dependencies; the binaries use this machine's libraries.
dpkg --root="$root" --force-depends -i "$deb" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log" >&2; fail "dpkg -i"; }
for f in usr/bin/relaydesk usr/bin/relaydesk-cli usr/libexec/relaydesk/relaydesk-print \
  usr/share/relaydesk/examples/merge.sh usr/share/applications/relaydesk.desktop \
  usr/share/icons/hicolor/48x48/apps/relaydesk.png usr/share/icons/hicolor/scalable/apps/relaydesk.svg \
  usr/share/man/man1/relaydesk.1.gz usr/share/man/ja/man1/relaydesk-cli.1.gz \
  usr/share/doc/relaydesk/QuickGuide/index.html usr/share/doc/relaydesk/deploy.md; do
  [ -e "$root/$f" ] || fail "the package does not install /$f"
done
for exe in usr/bin/relaydesk usr/bin/relaydesk-cli usr/libexec/relaydesk/relaydesk-print; do
  ! ldd "$root/$exe" | grep 'not found' || fail "/$exe misses a library"
done

cli="$root/usr/bin/relaydesk-cli"
unset RELAYDESK_MERGE_SCRIPT
export RELAYDESK_HOME="$tmp/home/admin"
[ "$("$cli" --version)" == "relaydesk-cli $version" ] || fail "--version: $("$cli" --version)"
server="$tmp/server"
home="$tmp/home"
"$cli" init-server "$server" --admin-password adm >/dev/null
for id in sato suzuki; do
  "$cli" --server "$server" --user Administrator --password adm \
    org add-user --id $id --name "利用者$id" --path 会社/総務部/ >/dev/null
done
as() { "$cli" --home "$home/$1" --server "$server" --user "$1" "${@:2}"; }
gbid=$(as sato send --broadcast --to suzuki --subject 設置の確認 --remark 本文)
[ "$(as suzuki receive)" == "1" ] || fail "receive did not take the circular"
as suzuki print "$gbid" --pdf "$tmp/c.pdf"
pdftotext "$tmp/c.pdf" - | grep -q 設置の確認 || fail "the PDF lacks the subject"
"$cli" --server "$server" --user Administrator --password adm board create 連絡 >/dev/null
printf '一行目\n' >"$tmp/text"
as sato board save 連絡 --base /dev/null --text "$tmp/text" >/dev/null
[ "$(as suzuki board show 連絡)" == "一行目" ] || fail "board text after the merged save"

dpkg --root="$root" --purge relaydesk >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log" >&2; fail "dpkg --purge"; }
# Only dpkg's own records (var/) may stay in the scratch root.
left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/*')
[ -z "$left" ] || fail "left after removal: $left"
[ -f "$server/cb_user.gbd" ] && [ -d "$home/suzuki/data/suzuki" ] || fail "the users' data went with the package"
echo "installed, used and removed $(basename "$deb")"

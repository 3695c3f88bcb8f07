#!/bin/sh
# An example of a merge script an office may configure in place of the program's own board merge
# (as merge.sh in the program folder, or named by RELAYDESK_MERGE_SCRIPT): a three-way merge with
# GNU diff3. Arguments, in this order:
#   $1  the folder (ending in a separator) that receives Diff.txt and Patch.txt
#   $2  the base: the text the user started from (a missing file counts as empty)
#   $3  the user's text
#   $4  the server's current text
# Diff.txt is empty exactly when the user's text equals the base. Patch.txt is the server's text
# with the user's changes applied; where both sides changed the same lines both versions are
# kept between marker lines, so that nothing either side typed is lost. Every file is Shift-JIS
# with CR LF line ends, and so are the marker lines. On a failure neither file is left behind, so
# the caller writes nothing.
set -u
LC_ALL=C
export LC_ALL

out=$1
base=$2
mine=$3
server=$4
[ -f "$base" ] || base=/dev/null

fail() {
    rm -f -- "${out}Diff.txt" "${out}Patch.txt" "${out}Patch.txt.part"
    exit 2
}

work=$(mktemp -d) || fail
trap 'rm -rf -- "$work"' EXIT

if cmp -s -- "$base" "$mine"; then
    : > "${out}Diff.txt" || fail
else
    diff -a -- "$base" "$mine" > "${out}Diff.txt"
    [ $? -eq 1 ] || fail
fi

# A copy whose last line ends in a line break, so that a marker never joins a text line.
complete() {
    cat -- "$1" > "$2" || return 1
    if [ -n "$(tail -c 1 -- "$2")" ]; then
        printf '\r\n' >> "$2" || return 1
    fi
}
complete "$base" "$work/base" && complete "$mine" "$work/mine" && complete "$server" "$work/server" || fail

# Labels of the conflict markers: "保存した人の編集" and "サーバーの内容" in Shift-JIS (the stored
# text is read by everyone, so the saver's side is never called "yours").
mineLabel=$(printf '\225\333\221\266\202\265\202\275\220\154\202\314\225\322\217\127')
serverLabel=$(printf '\203\124\201\133\203\157\201\133\202\314\223\340\227\145')

diff3 -m -E -a -L "$mineLabel" -L base -L "$serverLabel" -- \
    "$work/mine" "$work/base" "$work/server" > "$work/merged"
rc=$?
[ $rc -le 1 ] || fail

# Marker lines (and any lone line feed) get CR LF like the board's own lines.
sed 's/$/\r/; s/\r\r$/\r/' "$work/merged" > "${out}Patch.txt.part" || fail
mv -f -- "${out}Patch.txt.part" "${out}Patch.txt" || fail
exit 0

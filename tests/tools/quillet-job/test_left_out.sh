#!/bin/bash
# Nothing is left out without a line in the result: a link that leads nowhere goes through the link rule (skipped
# and listed, or copied as the link itself), and a folder that cannot be read, as a user who is not root, is named
# with its reason in the messages and the result, and the job is no success (exit 3). Runs the job as "nobody"
# (setpriv or runuser), since root reads every folder.
set -u
JOB="$(realpath "$1")"
ROOT="$(mktemp -d)"
trap 'chmod -R u+rwx "$ROOT" 2>/dev/null; rm -rf "$ROOT"' EXIT
chmod 755 "$ROOT"
failures=0
T=$'\t'

# expect NAME EXPECTED-STATUS RECORD-PATTERN EXPECTED-RECORDS -- command...
expect() {
    local name="$1" status="$2" pattern="$3" expected="$4"; shift 5
    local out rc actual
    out="$(cd "$ROOT" && "$@" 2>"$ROOT/$name.err")"
    rc=$?
    actual="$(grep -E "$pattern" <<<"$out")"
    if [[ "$rc" != "$status" || "$actual" != "$expected" ]]; then
        echo "FAIL: $name (exit $rc, expected $status)"; diff <(echo "$expected") <(echo "$actual"); cat "$ROOT/$name.err"
        failures=$((failures + 1))
    else
        echo "PASS: $name"
    fi
}

# Links that lead nowhere, as root.
mkdir -p "$ROOT/links/Photos/Disk 2" "$ROOT/links/config" "$ROOT/links/data"
printf t >"$ROOT/links/Photos/t"
ln -s "../Disk 1/t" "$ROOT/links/Photos/Disk 2/l" # its target went to another destination folder
ln -s loop "$ROOT/links/Photos/loop"
L="$ROOT/links"
run_links() { XDG_CONFIG_HOME="$L/config" XDG_DATA_HOME="$L/data" "$JOB" split "$L/Photos" "$L/out" --max-items 5 "$@"; }
expect "links left out" 0 '^result.*(Successful|Found|Skipped|skipped|Photos/|Copied)' "result${T}0${T}Folder Splitting Successful !${T}000000${T}b
result${T}1${T}Items Found: 3${T}000000${T}-
result${T}2${T}Aliases Found: 2${T}000000${T}-
result${T}3${T}$L/Photos/Disk 2/l${T}000000${T}-
result${T}3${T}$L/Photos/loop${T}000000${T}-
result${T}1${T}Items Skipped: 2${T}000000${T}-
result${T}2${T}Aliases skipped: 2${T}000000${T}-
result${T}3${T}$L/Photos/Disk 2/l${T}000000${T}-
result${T}3${T}$L/Photos/loop${T}000000${T}-
result${T}1${T}Items Successfully Copied: 1 of 1${T}000000${T}-" -- run_links --aliases 0
for aliases in 1 2 3; do
    rm -rf "$L/out"
    expect "links as links, aliases $aliases" 0 '^(item|done)' "item${T}$L/out/Photos   1 of 1/Disk 2/l${T}ok
item${T}$L/out/Photos   1 of 1/loop${T}ok
item${T}$L/out/Photos   1 of 1/t${T}ok
done${T}3 ok, 0 skipped, 0 failed, 0 not done, 0 left out" -- run_links --aliases "$aliases"
    if [[ "$(readlink "$L/out/Photos   1 of 1/Disk 2/l")" != "../Disk 1/t" || "$(readlink "$L/out/Photos   1 of 1/loop")" != loop ]]; then
        echo "FAIL: aliases $aliases: the links did not arrive as they were"; failures=$((failures + 1))
    fi
done

# A folder that cannot be read, as a user who is not root.
as_nobody=()
if setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
    as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
elif runuser -u nobody -- true 2>/dev/null; then
    as_nobody=(runuser -u nobody --)
fi
if [[ ${#as_nobody[@]} == 0 ]]; then
    echo "SKIP: unreadable folder: neither setpriv nor runuser can run a command as nobody here"
else
    U="$ROOT/unreadable"
    mkdir -p "$U/Photos/priv" "$U/config" "$U/data" "$U/work"
    printf a >"$U/Photos/a"; printf z >"$U/Photos/z"; printf s >"$U/Photos/priv/secret"
    chmod 000 "$U/Photos/priv"
    chown nobody "$U/config" "$U/data" "$U/work"
    cp "$JOB" "$ROOT/quillet-job" # the build folder need not be open to other users
    run_nobody() {
        "${as_nobody[@]}" env XDG_CONFIG_HOME="$U/config" XDG_DATA_HOME="$U/data" "$ROOT/quillet-job" \
            split "$U/Photos" "$U/work/out" --max-items 5 "$@"
    }
    said="Mr. Listbuilder says: Could not read Folder \"$U/Photos/priv/\": Permission denied"
    expect "unreadable folder, plan only" 3 '^(message|plan)' "plan${T}1${T}Photos   1 of 1${T}$U/work/out/Photos   1 of 1/a
plan${T}1${T}Photos   1 of 1${T}$U/work/out/Photos   1 of 1/z
message${T}$said" -- run_nobody --plan-only
    expect "unreadable folder, copy" 3 '^(message|done|result)' "message${T}$said
done${T}2 ok, 0 skipped, 0 failed, 0 not done, 0 left out
result${T}0${T}Folder Splitting Failed !${T}AA0000${T}b
result${T}1${T}Error Messages: 1${T}000000${T}-
result${T}2${T}$said${T}000000${T}-
result${T}1${T}${T}000000${T}-
result${T}1${T}Items Found: 2${T}000000${T}-
result${T}1${T}Items Skipped: 0${T}000000${T}-
result${T}1${T}${T}000000${T}-
result${T}1${T}Destination Folders Created: 1${T}000000${T}-
result${T}1${T}Items Successfully Copied: 2 of 2${T}000000${T}-" -- run_nobody

    # An unsplit with rename tags reads the whole destination for names a tag must not repeat; a folder there that
    # cannot be read is passed over without a message, so the job whose items all arrived is a success.
    mkdir -p "$U/Merged/priv" "$U/Disk 1"
    printf a >"$U/Disk 1/a"; printf s >"$U/Merged/priv/s"
    chmod 000 "$U/Merged/priv"
    chown nobody "$U/Merged"
    run_unsplit() {
        "${as_nobody[@]}" env XDG_CONFIG_HOME="$U/config" XDG_DATA_HOME="$U/data" "$ROOT/quillet-job" \
            unsplit "$U/Merged" "$U/Disk 1" --name-mode 2 "$@"
    }
    expect "unreadable destination folder, unsplit with tags" 0 '^(message|done|result.*(Successful !|Failed !|Error))' \
        "done${T}1 ok, 0 skipped, 0 failed, 0 not done, 0 left out
result${T}0${T}Folder UnSplitting Successful !${T}000000${T}b" -- run_unsplit
    if [[ ! -f "$U/Merged/Disk 1-a" ]]; then
        echo "FAIL: unsplit with tags: the item did not arrive under its tag"; failures=$((failures + 1))
    fi
fi

[[ $failures == 0 ]] && echo "all passed" || echo "$failures failed"
exit $((failures > 0))

#!/bin/bash
# quillet-job without a usable log folder: it stops before the job (nothing is copied), names the folder and the
# system's reason on standard error and in a "failed" record, and exits with a failure status.
set -u
JOB="$(readlink -f "$1")"
ROOT="$(mktemp -d)"
cleanup() { umount "$ROOT/rohome" 2>/dev/null; rm -rf "$ROOT"; }
trap cleanup EXIT
export XDG_CONFIG_HOME="$ROOT/config"
mkdir -p "$XDG_CONFIG_HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# case NAME EXPECTED-TEXT -- environment assignments: a split of two files whose log folder cannot be had.
case_() {
    local name="$1" expected="$2" before=$failures; shift 3
    local W="$ROOT/job-$name"
    mkdir -p "$W/Photos"
    printf a >"$W/Photos/a"; printf b >"$W/Photos/b"
    (cd "$W" && env -u XDG_DATA_HOME "$@" "$JOB" split Photos out --max-items 1 --log-single \
        >"$ROOT/$name.out" 2>"$ROOT/$name.err")
    local rc=$?
    [[ $rc != 0 ]] || fail "$name: exit status 0"
    grep -qF -- "$expected" "$ROOT/$name.err" || { fail "$name: no \"$expected\" in:"; cat "$ROOT/$name.err"; }
    local records
    records="$(cat "$ROOT/$name.out")"
    [[ $records == "failed"$'\t'"The log folder cannot be made: "*"$expected"* && $records != *$'\n'* ]] ||
        { fail "$name: not one \"failed\" record naming \"$expected\" in:"; cat "$ROOT/$name.out"; }
    [[ ! -e "$W/out" ]] || fail "$name: the job ran: $(find "$W/out" | head -n 3)"
    [[ "$(cat "$W/Photos/a" "$W/Photos/b")" == ab ]] || fail "$name: the source changed"
    [[ $failures == "$before" ]] && echo "PASS: $name"
}

# A read-only home (XDG_DATA_HOME unset): ~/.local cannot be made.
mkdir -p "$ROOT/rohome"
if mount -t tmpfs -o ro,size=64k tmpfs "$ROOT/rohome" 2>/dev/null; then
    case_ rohome "$ROOT/rohome/.local: Read-only file system" -- HOME="$ROOT/rohome"
else
    echo "SKIP: read-only home: mounting a tmpfs is not allowed here"
fi

# The data folder inside a folder of another user: refused, the folder named.
mkdir -p "$ROOT/other/data"
chown 54321:54321 "$ROOT/other"
case_ foreign "$ROOT/other: owned by another user (uid 54321)" -- HOME="$ROOT" XDG_DATA_HOME="$ROOT/other/data"

# The data folder root's, 0755, but an ACL lets another user write it: refused as a folder every user may write would
# be, the ACL named, and nothing made in it.
mkdir -m 0755 "$ROOT/acldata"
if ! command -v setfacl >/dev/null; then
    echo "SKIP: data folder open through an ACL: setfacl is missing (package acl)"
elif ! setfacl -m u:4242:rwx "$ROOT/acldata" 2>/dev/null; then
    echo "SKIP: data folder open through an ACL: the temporary folder's volume keeps no ACLs"
else
    case_ acldata "$ROOT/acldata: writable by another user through its access control list (uid 4242)" -- \
        HOME="$ROOT" XDG_DATA_HOME="$ROOT/acldata"
    [[ -z "$(ls -A "$ROOT/acldata")" ]] || fail "acldata: made in the folder: $(ls -A "$ROOT/acldata")"
fi

exit $((failures > 0))

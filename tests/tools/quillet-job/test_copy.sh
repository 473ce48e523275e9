#!/bin/bash
# quillet-job without --plan-only: the copy stage on real files. The item and done records, copy and move,
# an unsplit destination that already holds a file, and names that are shell syntax or not UTF-8.
set -u
JOB="$1"
ROOT="$(mktemp -d)"
trap 'umount "$ROOT/full/vol" 2>/dev/null; rm -rf "$ROOT"' EXIT
export XDG_CONFIG_HOME="$ROOT/config" XDG_DATA_HOME="$ROOT/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
failures=0
T=$'\t'

# expect NAME EXPECTED-STATUS EXPECTED-RECORDS (the item, done and failed lines) -- quillet-job arguments...
expect() {
    local name="$1" status="$2" expected="$3"; shift 4
    local out rc actual
    out="$(cd "$ROOT/$name" && "$JOB" "$@" 2>"$ROOT/$name.err")"
    rc=$?
    actual="$(grep -E '^(item|done|failed)' <<<"$out")"
    if [[ "$rc" != "$status" || "$actual" != "$expected" ]]; then
        echo "FAIL: $name (exit $rc, expected $status)"; diff <(echo "$expected") <(echo "$actual"); cat "$ROOT/$name.err"
        failures=$((failures + 1))
    else
        echo "PASS: $name"
    fi
}

same() { # same FILE CONTENT
    if [[ "$(cat "$1" 2>/dev/null)" != "$2" ]]; then echo "FAIL: $1 does not hold '$2'"; failures=$((failures + 1)); fi
}
gone() {
    if [[ -e "$1" || -L "$1" ]]; then echo "FAIL: $1 still there"; failures=$((failures + 1)); fi
}

# Split, copy: two folders of at most two items.
mkdir -p "$ROOT/copy/Photos/sub"
printf a >"$ROOT/copy/Photos/a"; printf b >"$ROOT/copy/Photos/b"; printf c >"$ROOT/copy/Photos/sub/c"
O="$ROOT/copy/out"
expect copy 0 "item${T}$O/Photos   1 of 2/a${T}ok
item${T}$O/Photos   1 of 2/b${T}ok
item${T}$O/Photos   2 of 2/sub/c${T}ok
done${T}3 ok, 0 skipped, 0 failed, 0 not done, 0 left out" -- split Photos out --max-items 2
same "$O/Photos   2 of 2/sub/c" c
same "$ROOT/copy/Photos/a" a

# Split, move: the sources go.
mkdir -p "$ROOT/move/Photos"
printf 1 >"$ROOT/move/Photos/one"; printf 2 >"$ROOT/move/Photos/two"
O="$ROOT/move/out"
expect move 0 "item${T}$O/Photos   1 of 1/one${T}ok
item${T}$O/Photos   1 of 1/two${T}ok
done${T}2 ok, 0 skipped, 0 failed, 0 not done, 0 left out" -- split Photos out --max-items 5 --move
same "$O/Photos   1 of 1/two" 2
gone "$ROOT/move/Photos/one"

# Unsplit into a folder that holds one of the names already, skipping duplicates: the user's file stays.
mkdir -p "$ROOT/unsplit/A" "$ROOT/unsplit/B" "$ROOT/unsplit/D"
printf new >"$ROOT/unsplit/A/x"; printf y >"$ROOT/unsplit/B/y"; printf mine >"$ROOT/unsplit/D/x"
D="$ROOT/unsplit/D"
expect unsplit 0 "item${T}$D/x${T}skipped
item${T}$D/y${T}ok
done${T}1 ok, 1 skipped, 0 failed, 0 not done, 0 left out" -- unsplit D A B --dup skip
same "$D/x" mine
same "$ROOT/unsplit/A/x" new

# Names that a shell would run, and a name that is not UTF-8 (escaped as \xNN in the record).
mkdir -p "$ROOT/names/Photos" "$ROOT/names/cwd"
printf q >"$ROOT/names/Photos/\$(touch pwned); \`touch pwned\`"
printf r >"$ROOT/names/Photos/-rf"
printf s >"$ROOT/names/Photos/caf"$'\xe9'
O="$ROOT/names/out/Photos   1 of 1"
expect names 0 "item${T}$O/\$(touch pwned); \`touch pwned\`${T}ok
item${T}$O/-rf${T}ok
item${T}$O/caf\\xE9${T}ok
done${T}3 ok, 0 skipped, 0 failed, 0 not done, 0 left out" -- split Photos out --max-items 9 --move
same "$O/caf"$'\xe9' s
same "$O/-rf" r
gone "$ROOT/names/pwned"
gone "$ROOT/names/Photos/-rf"

# A full destination volume: the item that does not fit fails, the job still runs to its end (exit 3), and the
# log names only the item that arrived.
mkdir -p "$ROOT/full/P" "$ROOT/full/vol"
head -c 200000 /dev/zero >"$ROOT/full/P/large"; printf s >"$ROOT/full/P/small"
if mount -t tmpfs -o size=64k tmpfs "$ROOT/full/vol" 2>/dev/null; then
    V="$ROOT/full/vol/P   1 of 1"
    expect full 3 "item${T}$V/large${T}error: Copying failed. Error: -1429 - Not enough free space on the Destination Volume.
item${T}$V/small${T}ok
done${T}1 ok, 0 skipped, 1 failed, 0 not done, 0 left out" -- split P vol --max-items 5
    [[ "$(stat -c %s "$ROOT/full/P/large")" == 200000 ]] || { echo "FAIL: full: the source changed"; failures=$((failures + 1)); }
    log="$(ls "$XDG_DATA_HOME/Quillet/Logs/"*" P LogFile.txt")"
    same "$log" "---     :small     copied to Folder:     P   1 of 1"
    umount "$ROOT/full/vol"
else
    echo "SKIP: full: mounting a small tmpfs is not allowed here"
fi

if [[ $failures -ne 0 ]]; then echo "$failures failure(s)"; exit 1; fi
echo "all passed"

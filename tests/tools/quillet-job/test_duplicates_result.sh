#!/bin/bash
# quillet-job with unsplit duplicates and the result stage: --dup-answer and --rename consumed in order (-1 when
# they run out), the result records of a success, of duplicates and of a failure; the user's files stay.
set -u
JOB="$1"
ROOT="$(mktemp -d)"
trap 'rm -rf "$ROOT"' EXIT
export XDG_CONFIG_HOME="$ROOT/config" XDG_DATA_HOME="$ROOT/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
failures=0
T=$'\t'

# expect NAME EXPECTED-STATUS RECORD-PATTERN EXPECTED-RECORDS -- quillet-job arguments...
expect() {
    local name="$1" status="$2" pattern="$3" expected="$4"; shift 5
    local out rc actual
    out="$(cd "$ROOT/$name" && "$JOB" "$@" 2>"$ROOT/$name.err")"
    rc=$?
    actual="$(grep -E "$pattern" <<<"$out")"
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
unsplitTree() { # unsplitTree NAME: D holds x.txt and y; A holds x.txt and y; B holds x.txt
    mkdir -p "$ROOT/$1/A" "$ROOT/$1/B" "$ROOT/$1/D"
    printf mine >"$ROOT/$1/D/x.txt"; printf oldy >"$ROOT/$1/D/y"
    printf a >"$ROOT/$1/A/x.txt"; printf ay >"$ROOT/$1/A/y"; printf b >"$ROOT/$1/B/x.txt"
}

# Ask: rename, skip, then the answers run out: abort before anything is copied; the result shows the failure.
unsplitTree ask
D="$ROOT/ask/D"
expect ask 1 '^(item|done|failed|result)' "failed${T}User cancelled.
item${T}$D/x 1.txt${T}not done
item${T}$D/y${T}skipped
item${T}$D/x.txt${T}not done
done${T}0 ok, 1 skipped, 0 failed, 2 not done, 0 left out
result${T}0${T}Folder UnSplitting Failed !${T}AA0000${T}b
result${T}1${T}Error Messages: 1${T}000000${T}-
result${T}2${T}Mr. Copy says: User cancelled.${T}000000${T}-
result${T}1${T}${T}000000${T}-
result${T}1${T}Items Found: 3${T}000000${T}-
result${T}1${T}Items Skipped: 0${T}000000${T}-
result${T}1${T}Duplicates Found: 3${T}000000${T}-
result${T}2${T}$D/x.txt${T}000000${T}-
result${T}2${T}$D/y${T}000000${T}-
result${T}2${T}$D/x.txt${T}000000${T}-
result${T}1${T}Duplicates Auto Renamed: 1${T}000000${T}-
result${T}2${T}$D/x.txt --> x 1.txt${T}000000${T}-
result${T}1${T}Duplicates Skipped: 1${T}000000${T}-
result${T}2${T}$D/y${T}000000${T}-
result${T}1${T}${T}000000${T}-
result${T}1${T}Items Successfully Copied: 0 of 2${T}000000${T}-" -- unsplit D A B --dup-answer 2 --dup-answer 4
same "$D/x.txt" mine
same "$D/y" oldy

# Ask, apply to all (20): every duplicate skipped with one answer.
unsplitTree all
D="$ROOT/all/D"
expect all 0 '^(item|done|result.*Duplicates)' "item${T}$D/x.txt${T}skipped
item${T}$D/y${T}skipped
item${T}$D/x.txt${T}skipped
done${T}0 ok, 3 skipped, 0 failed, 0 not done, 0 left out
result${T}1${T}Duplicates Found: 3${T}000000${T}-
result${T}1${T}Duplicates Skipped: 3${T}000000${T}-" -- unsplit D A B --dup-answer 20

# Manual: a taken name is asked for again; the second source's x.txt gets the next name; then the names run
# out and the last prompt is left with "Skip File".
unsplitTree manual
D="$ROOT/manual/D"
expect manual 0 '^(item|done|result.*Renamed|result.*Skipped:)' "item${T}$D/new.txt${T}ok
item${T}$D/y${T}skipped
item${T}$D/x.txt${T}skipped
done${T}1 ok, 2 skipped, 0 failed, 0 not done, 0 left out
result${T}1${T}Items Skipped: 0${T}000000${T}-
result${T}1${T}Duplicates Manually Renamed: 1${T}000000${T}-
result${T}1${T}Duplicates Skipped: 2${T}000000${T}-" -- unsplit D A B --dup manual --rename y --rename new.txt
same "$D/new.txt" a
same "$D/y" oldy

# Replace: the user's file is replaced only by its replacement, in move mode the other clash stays in B.
unsplitTree replace
D="$ROOT/replace/D"
expect replace 0 '^(item|done|result.*(Replaced|Skipped:|Successfully))' "item${T}$D/x.txt${T}skipped
item${T}$D/y${T}ok
item${T}$D/x.txt${T}ok
done${T}2 ok, 1 skipped, 0 failed, 0 not done, 0 left out
result${T}1${T}Items Skipped: 0${T}000000${T}-
result${T}1${T}Duplicates Replaced: 2${T}000000${T}-
result${T}1${T}Duplicates Skipped: 1${T}000000${T}-
result${T}1${T}Items Successfully Moved: 2 of 2${T}000000${T}-" -- unsplit D A B --dup replace --move
same "$D/x.txt" b
same "$D/y" ay
same "$ROOT/replace/A/x.txt" a

# A split job: the whole result tree of a success.
mkdir -p "$ROOT/split/Photos"
printf 1 >"$ROOT/split/Photos/a"; printf 2 >"$ROOT/split/Photos/b"; printf 3 >"$ROOT/split/Photos/c"
expect split 0 '^result' "result${T}0${T}Folder Splitting Successful !${T}000000${T}b
result${T}1${T}${T}000000${T}-
result${T}1${T}Items Found: 3${T}000000${T}-
result${T}1${T}Items Skipped: 0${T}000000${T}-
result${T}1${T}${T}000000${T}-
result${T}1${T}Destination Folders Created: 2${T}000000${T}-
result${T}1${T}Items Successfully Copied: 3 of 3${T}000000${T}-" -- split Photos out --max-items 2

if [[ $failures -ne 0 ]]; then echo "$failures failure(s)"; exit 1; fi
echo "all passed"

#!/bin/bash
# quillet-job with the preview and the logger: the preview records of split and unsplit jobs (an existing file met
# by an incoming item is marked), the log file's exact bytes in copy and move mode, and its copies.
set -u
JOB="$1"
ROOT="$(mktemp -d)"
trap 'rm -rf "$ROOT"' EXIT
export XDG_CONFIG_HOME="$ROOT/config" XDG_DATA_HOME="$ROOT/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
failures=0
T=$'\t'
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME EXPECTED-STATUS|any -- quillet-job arguments...: the records in $ROOT/NAME.out
run() {
    local name="$1" status="$2"; shift 3
    (cd "$ROOT/$name" && "$JOB" "$@" >"$ROOT/$name.out" 2>"$ROOT/$name.err")
    local rc=$?
    [[ "$status" == any || "$rc" == "$status" ]] || { fail "$name: exit $rc, expected $status"; cat "$ROOT/$name.err"; }
}
records() { grep -E "^$2${T}" "$ROOT/$1.out"; }
check() { # check NAME WHAT EXPECTED ACTUAL
    if [[ "$3" != "$4" ]]; then fail "$1: $2"; diff <(echo "$3") <(echo "$4"); else echo "PASS: $1: $2"; fi
}
logOf() { records "$1" log | cut -f2; }

# Split with the preview, copy: the tree of the destination location, then the log file.
mkdir -p "$ROOT/split/Photos/sub"
printf a >"$ROOT/split/Photos/a"; printf b >"$ROOT/split/Photos/b"; printf c >"$ROOT/split/Photos/sub/c"
run split 0 -- split Photos out --max-items 2 --preview --log-single --log-multi
check split preview "preview${T}0${T}out${T}12288${T}000000${T}-${T}-
preview${T}1${T}Photos   1 of 2${T}8192${T}000000${T}-${T}-
preview${T}2${T}a${T}4096${T}000000${T}-${T}-
preview${T}2${T}b${T}4096${T}000000${T}-${T}-
preview${T}1${T}Photos   2 of 2${T}4096${T}000000${T}-${T}-
preview${T}2${T}sub${T}4096${T}000000${T}-${T}-
preview${T}3${T}c${T}4096${T}000000${T}-${T}-" "$(records split preview)"
LOG="$(logOf split)"
[[ "$(dirname "$LOG")" == "$XDG_DATA_HOME/Quillet/Logs" ]] || fail "split: log folder of '$LOG'"
[[ "$(basename "$LOG")" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}-[0-9]{2}-[0-9]{2}\ Photos\ LogFile\.txt$ ]] ||
    fail "split: log name '$(basename "$LOG")'"
printf -- '---     :a     copied to Folder:     Photos   1 of 2\n---     :b     copied to Folder:     Photos   1 of 2\n---     sub:c     copied to Folder:     Photos   2 of 2' >"$ROOT/expected"
cmp -s "$LOG" "$ROOT/expected" && echo "PASS: split: log bytes" || fail "split: log bytes"
for copy in "out" "out/Photos   1 of 2" "out/Photos   2 of 2"; do
    cmp -s "$ROOT/split/$copy/$(basename "$LOG")" "$ROOT/expected" || fail "split: no copy of the log in $copy"
done

# Split, move: "moved to Folder:"; no preview records without --preview.
mkdir -p "$ROOT/move/Photos"
printf 1 >"$ROOT/move/Photos/File 10"; printf 2 >"$ROOT/move/Photos/File 2"
run move 0 -- split Photos out --max-items 5 --move
check move "no preview" "" "$(records move preview)"
printf -- '---     :File 2     moved to Folder:     Photos   1 of 1\n---     :File 10     moved to Folder:     Photos   1 of 1' >"$ROOT/expected"
cmp -s "$(logOf move)" "$ROOT/expected" && echo "PASS: move: log bytes" || fail "move: log bytes"

# Unsplit with the preview: the existing file that an item would meet is marked; no log file. (How the copy
# stage then treats the duplicate is not this test's matter.)
mkdir -p "$ROOT/unsplit/A" "$ROOT/unsplit/B" "$ROOT/unsplit/D/old"
printf new >"$ROOT/unsplit/A/x"; printf y >"$ROOT/unsplit/B/y"; printf mine >"$ROOT/unsplit/D/x"
printf o >"$ROOT/unsplit/D/old/.o"
run unsplit any -- unsplit D A B --preview --dup skip
check unsplit preview "preview${T}0${T}D${T}12288${T}000000${T}-${T}-
preview${T}1${T}old${T}4096${T}1C00C0${T}-${T}-
preview${T}2${T}.o${T}4096${T}635FC0${T}-${T}-
preview${T}1${T}x${T}4096${T}1C00C0${T}-${T}BD807F
preview${T}1${T}y${T}4096${T}000000${T}-${T}-" "$(records unsplit preview)"
check unsplit "no log" "" "$(logOf unsplit)"

[[ $failures == 0 ]] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"

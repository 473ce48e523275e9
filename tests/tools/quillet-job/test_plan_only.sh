#!/bin/bash
# quillet-job split --plan-only on real files made with truncate: the worked examples of the packing,
# the folder names and paths, the oversized question, failures, usage errors and field escapes.
set -u
JOB="$1"
ROOT="$(mktemp -d)"
trap 'rm -rf "$ROOT"' EXIT
export XDG_CONFIG_HOME="$ROOT/config" XDG_DATA_HOME="$ROOT/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
failures=0
T=$'\t'

# make CASE NAME:MB ...  -> $ROOT/CASE/Photos with the files (NAME may hold a subfolder path)
make() {
    local dir="$ROOT/$1/Photos"; shift
    local -A bySize=()
    local -a folders=("$dir")
    for row in "$@"; do
        local file="$dir/${row%:*}"
        folders+=("${file%/*}")
        bySize[${row##*:}]+="$file"$'\n'
    done
    mkdir -p "${folders[@]}"
    for size in "${!bySize[@]}"; do # one truncate per size: forks are slow on some machines
        local -a files=()
        mapfile -t files < <(printf '%s' "${bySize[$size]}")
        truncate -s "${size}M" "${files[@]}"
    done
}

# check CASE EXPECTED-STATUS EXPECTED-OUTPUT -- quillet-job options...
check() {
    local case="$1" status="$2" expected="$3"; shift 4
    local actual rc
    actual="$(cd "$ROOT/$case" && "$JOB" split Photos out --plan-only "$@" 2>"$ROOT/$case.err")"
    rc=$?
    if [[ "$rc" != "$status" || "$actual" != "$expected" ]]; then
        echo "FAIL: $case (exit $rc, expected $status)"
        diff <(echo "$expected") <(echo "$actual")
        cat "$ROOT/$case.err"
        failures=$((failures + 1))
    else
        echo "PASS: $case"
    fi
}

# plan POOL NUMBER-OF-FOLDERS RELATIVE-PATH  (for the split source "Photos" of the current case)
plan() {
    local pool="$1" n="$2" rel="$3" name
    if [[ "$pool" == -1 ]]; then name="Photos Leftovers"
    else printf -v name 'Photos   %0*d of %d' "${#n}" "$pool" "$n"; fi
    printf 'plan\t%s\t%s\t%s/out/%s/%s\n' "$pool" "$name" "$ROOT/$CASE" "$name" "$rel"
}

CASE=example1; make $CASE A:40 B:50 C:120 D:30 E:70 F:100 G:10
check $CASE 0 "$(plan 1 4 A; plan 1 4 B; plan -1 4 C; plan 2 4 D; plan 2 4 E; plan 3 4 F; plan 4 4 G)" -- --max-mb 100

CASE=example2; make $CASE A:40 B:50 C:5 D:30
check $CASE 0 "$(plan 1 2 A; plan 1 2 B; plan 2 2 C; plan 2 2 D)" -- --max-mb 100 --max-items 2

CASE=example3; make $CASE A:60 B:50 C:40 D:30 E:20 F:120
check $CASE 0 "$(plan 1 2 A; plan 2 2 B; plan 1 2 C; plan 2 2 D; plan 2 2 E; plan -1 2 F)" -- --max-mb 100 --minimize

CASE=example4; make $CASE A:90 B:80 C:50 D:40 E:30 F:20 G:10 H:5
check $CASE 0 "$(plan 1 4 A; plan 2 4 B; plan 3 4 C; plan 4 4 D; plan 3 4 E; plan 2 4 F; plan 1 4 G; plan 4 4 H)" \
    -- --max-mb 100 --max-items 3 --minimize

CASE=example5; make $CASE V:10 W:9 X:8 Y:7 Z:6
check $CASE 0 "$(plan 1 3 V; plan 2 3 W; plan 3 3 X; plan 1 3 Y; plan 2 3 Z)" -- --max-mb 100 --max-items 2 --minimize

CASE=exactly-the-maximum; make $CASE a:100 b:1
check $CASE 0 "$(plan 1 2 a; plan 2 2 b)" -- --max-mb 100

CASE=all-oversized; make $CASE a:3 b/c:2
check $CASE 0 "$(plan -1 1 a; plan -1 1 b/c)" -- --max-mb 1

CASE=nine-folders; make $CASE 2006/May/img.jpg:1 f2:1 f3:1 f4:1 f5:1 f6:1 f7:1 f8:1 f9:1
check $CASE 0 "$(plan 1 9 2006/May/img.jpg; for i in 2 3 4 5 6 7 8 9; do plan $i 9 f$i; done)" -- --max-items 1

CASE=ten-folders; make $CASE f01:0 f02:0 f03:0 f04:0 f05:0 f06:0 f07:0 f08:0 f09:0 f10:0
check $CASE 0 "$(for i in 1 2 3 4 5 6 7 8 9 10; do printf -v f 'f%02d' $i; plan $i 10 $f; done)" -- --max-items 1

CASE=hundred-folders; files=(); for i in $(seq -w 1 100); do files+=("f$i:0"); done; make $CASE "${files[@]}"
check $CASE 0 "$(for i in $(seq 1 100); do printf -v f 'f%03d' $i; plan $i 100 $f; done)" -- --max-items 1

CASE=leftovers-keep-their-folders; make $CASE 2006/May/img.jpg:1 Video/big.mov:12
check $CASE 0 "$(plan 1 1 2006/May/img.jpg; plan -1 1 Video/big.mov)" -- --max-mb 10

CASE=answer-no; make $CASE a:1 b:20
why="Asking about Files being larger than the Mximum Size of the Destination Folder: User cancelled."
check $CASE 1 "$(printf 'failed\t%s\nmessage\tMr. Sort says: %s' "$why" "$why")" -- --max-mb 10 --answer no

CASE=no-condition; make $CASE a:1
check $CASE 1 "$(printf 'failed\t%s\nmessage\tMr. Checker says: %s' \
    'Define at least one Condition for the Destination Folders:\r"Maximum Size" or "Maximum Number of Items".' \
    'Define at least one Condition for the Destination Folders:\r"Maximum Size" or "Maximum Number of Items".')" --

CASE=escaped-names; make $CASE $'tab\there:0' $'bad\xff:0' 'back\slash:0'
check $CASE 0 "$(printf 'plan\t1\tPhotos   1 of 1\t%s\n' "$ROOT/$CASE/out/Photos   1 of 1/back\\\\slash" \
    "$ROOT/$CASE/out/Photos   1 of 1/bad\\xFF" "$ROOT/$CASE/out/Photos   1 of 1/tab\\there")" -- --max-items 5

for usage in "" "split onlyone" "unsplit dest" "split a b --aliases 4" "split a b --dup maybe" "split a b --bogus" \
             "split a b --max-mb"; do
    # --plan-only first: a trailing option without its value must stay the last argument.
    (cd "$ROOT" && "$JOB" --plan-only $usage >/dev/null 2>&1)
    rc=$?
    if [[ $rc != 2 ]]; then echo "FAIL: usage '$usage' gave $rc"; failures=$((failures + 1)); fi
done
echo "PASS: usage errors"

# --help: the usage on standard output and exit 0, wherever it stands; every option it names is one the runner
# knows, and the codes of the options that take codes are explained.
help="$("$JOB" --help 2>"$ROOT/help.err")"; rc=$?
help2="$("$JOB" split a b --max-mb 5 --help 2>/dev/null)"; rc2=$?
if [[ $rc != 0 || $rc2 != 0 || -s "$ROOT/help.err" || "$help" != usage:* || "$help" != "$help2" ]]; then
    echo "FAIL: --help gave $rc/$rc2"; failures=$((failures + 1))
else
    bad=""
    for option in $(grep -o -- '--[a-z-]*' <<<"$help" | sort -u); do
        [[ $option == -- || $option == --help ]] && continue
        (cd "$ROOT" && "$JOB" split a b --plan-only "$option" 1 2>&1 | grep -q "unknown option") && bad+=" $option"
    done
    for code in "2 Auto Rename" "3 Replace" "4 Skip" "5 Manual Rename" "plus 16" "-1 abort" "1 off" \
                "2 source folder name" "6 ascending letters" "0 leave them out" "1 copy them as links" "4 \".DS_Store\"" \
                "Exit status" "3 done but some items failed, some folders could" "leftovers were found" \
                "followed by \"; exit 3: ...\" saying why"; do
        grep -qF -- "$code" <<<"$help" || bad+=" [$code]"
    done
    if [[ -n "$bad" ]]; then echo "FAIL: --help:$bad"; failures=$((failures + 1)); else echo "PASS: --help"; fi
fi

# unsplit: pool 0, no pool name, the source's relative path kept below the destination
mkdir -p "$ROOT/unsplit/one/sub" "$ROOT/unsplit/two" "$ROOT/unsplit/merged"
truncate -s 1K "$ROOT/unsplit/one/sub/x" "$ROOT/unsplit/two/y"
actual="$(cd "$ROOT/unsplit" && "$JOB" unsplit merged one two --plan-only 2>/dev/null)"
expected="$(printf 'plan\t0\t\t%s\nplan\t0\t\t%s' "$ROOT/unsplit/merged/sub/x" "$ROOT/unsplit/merged/y")"
if [[ "$actual" != "$expected" ]]; then
    echo "FAIL: unsplit"; diff <(echo "$expected") <(echo "$actual"); failures=$((failures + 1))
else echo "PASS: unsplit"; fi

[[ $failures == 0 ]] && echo "all passed" || echo "$failures failed"
exit $((failures > 0))

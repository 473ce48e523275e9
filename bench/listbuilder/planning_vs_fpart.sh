#!/bin/bash
# Planning a real tree (default /usr/share) against fpart -s 104857600 -o /dev/null on the same warm tree, in one
# run: the two alternate, ROUNDS times each (at least 5), and each figure is the median of the rounds; a ratio is
# the median of the ratios round by round, so a machine whose speed drifts still compares like with like.
#   planning      quillet-job split TREE --max-mb 100 --plan-only, the whole process     goal: <= 1.5 x fpart
#   list builder  the list builder stage alone, as quillet-job reports it                 goal: <= 1.2 x fpart
#   memory        peak RSS of the planning minus that of the same run on an empty source,
#                 per planned item                                                        goal: <= 600 bytes
#   page faults   fresh pages touched by each side, once (where /usr/bin/time is installed)
# usage: planning_vs_fpart.sh <build>/bin/quillet-job [TREE] [ROUNDS]
set -u
JOB="$1"
TREE="${2:-/usr/share}"
ROUNDS="${3:-7}"
((ROUNDS < 5)) && ROUNDS=5
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
export XDG_CONFIG_HOME="$OUT/config" XDG_DATA_HOME="$OUT/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$OUT/empty"
command -v fpart >/dev/null || { echo "fpart is not installed"; exit 2; }

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
plan() { "$JOB" split "$1" "$OUT/dest" --max-mb 100 --plan-only >/dev/null 2>"$OUT/plan.err"; }
field() { awk -v key="$1" '$1 == key {print $2}' "$OUT/plan.err"; }   # "Mr_ListBuilder 0.512 s"
peakKb() { awk '/peak memory/ {print $NF == "MB" ? $(NF-1) * 1024 : $(NF-1)}' "$OUT/plan.err"; }

fpart -s 104857600 -o /dev/null "$TREE" >/dev/null 2>&1 # warm the tree
plan "$TREE"
: >"$OUT/rounds"
for ((r = 0; r < ROUNDS; r++)); do
    t0=$(now); fpart -s 104857600 -o /dev/null "$TREE" >/dev/null 2>&1; t1=$(now)
    plan "$TREE"; t2=$(now)
    echo "$t0 $t1 $t2 $(field Mr_ListBuilder) $(peakKb)" >>"$OUT/rounds"
done
items=$(awk '/^items/ {print $2}' "$OUT/plan.err")
plan "$OUT/empty"
emptyKb=$(peakKb)
# Fresh pages each side touches (minor faults): on a virtual machine a first touch can cost tens of microseconds.
faults() {
    [[ -x /usr/bin/time ]] || { echo "n/a (no /usr/bin/time)"; return; }
    /usr/bin/time -f %R -o "$OUT/faults" "$@" >/dev/null 2>&1
    cat "$OUT/faults"
}
fpartFaults=$(faults fpart -s 104857600 -o /dev/null "$TREE")
planFaults=$(faults "$JOB" split "$TREE" "$OUT/dest" --max-mb 100 --plan-only)

fpartS=$(awk '{print $2-$1}' "$OUT/rounds" | median)
planS=$(awk '{print $3-$2}' "$OUT/rounds" | median)
listS=$(awk '{print $4}' "$OUT/rounds" | median)
planRatio=$(awk '{print ($3-$2)/($2-$1)}' "$OUT/rounds" | median)
listRatio=$(awk '{print $4/($2-$1)}' "$OUT/rounds" | median)
peakKb=$(awk '{print $5}' "$OUT/rounds" | median)
echo "tree $TREE: $items items, median of $ROUNDS rounds"
printf 'fpart -s 104857600          %7.3f s\n' "$fpartS"
printf 'planning (whole process)    %7.3f s   %5.2f x fpart   (goal 1.5)\n' "$planS" "$planRatio"
printf 'list builder                %7.3f s   %5.2f x fpart   (goal 1.2)\n' "$listS" "$listRatio"
printf 'memory                      %7.1f MiB peak - %.1f MiB empty = %.0f bytes per item   (goal 600)\n' \
    "$(echo "$peakKb" | awk '{print $1/1024}')" "$(echo "$emptyKb" | awk '{print $1/1024}')" \
    "$(awk -v p="$peakKb" -v e="$emptyKb" -v n="$items" 'BEGIN {print (p-e)*1024/n}')"
echo "page faults                 fpart $fpartFaults, planning $planFaults"

#!/bin/bash
# Plans a real tree (default /usr/share) with quillet-job --plan-only in both sort modes and compares it with
# fpart -s 104857600 -o /dev/null on the same warm tree. Runs alternate, so both see the same machine load;
# the best of ROUNDS runs counts. Prints items, folders, seconds and peak memory of each mode.
# Goal: each mode at most 3 times the fpart time.
# usage: plan_tree.sh <build>/bin/quillet-job [TREE] [ROUNDS]
set -u
JOB="$1"
TREE="${2:-/usr/share}"
ROUNDS="${3:-5}"
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
export XDG_CONFIG_HOME="$OUT/config" XDG_DATA_HOME="$OUT/data"

now() { date +%s.%N; }
fpart -s 104857600 -o /dev/null "$TREE" >/dev/null 2>&1 # warm the tree
best_fpart=999999; best_alpha=999999; best_min=999999
for ((r = 0; r < ROUNDS; r++)); do
    t0=$(now); fpart -s 104857600 -o /dev/null "$TREE" >/dev/null 2>&1; t1=$(now)
    best_fpart=$(echo "$best_fpart $t0 $t1" | awk '{d=$3-$2; print (d<$1)?d:$1}')
    for mode in alpha min; do
        extra=(); [[ $mode == min ]] && extra=(--minimize)
        t0=$(now)
        "$JOB" split "$TREE" "$OUT/$mode$r" --max-mb 100 --plan-only "${extra[@]}" >/dev/null 2>"$OUT/$mode.err"
        t1=$(now)
        rm -rf "$OUT/$mode$r"
        if [[ $mode == alpha ]]; then
            best_alpha=$(echo "$best_alpha $t0 $t1" | awk '{d=$3-$2; print (d<$1)?d:$1}')
        else
            best_min=$(echo "$best_min $t0 $t1" | awk '{d=$3-$2; print (d<$1)?d:$1}')
        fi
    done
done
echo "tree $TREE, best of $ROUNDS runs"
printf 'fpart -s 104857600       %6.3f s\n' "$best_fpart"
for mode in alpha min; do
    best=$([[ $mode == alpha ]] && echo "$best_alpha" || echo "$best_min")
    summary=$(grep -E '^items' "$OUT/$mode.err")
    printf 'quillet-job %-12s %6.3f s  (%.2f x fpart)  %s\n' "$([[ $mode == alpha ]] && echo alphabetical || echo minimize)" \
        "$best" "$(echo "$best $best_fpart" | awk '{print $1/$2}')" "$summary"
done

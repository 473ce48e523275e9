#!/usr/bin/env bash
# A split of COUNT small files through the job window against quillet-job on the same job, alternating, each run
# into a fresh destination after a warm-up read of the source; prints every run and the medians.
#   bench/jobwindow/run.sh BUILD_DIR [COUNT=100000] [RUNS=3] [WORK_DIR=/tmp/quillet-bench-jobwindow]
set -euo pipefail
build=${1:?build folder}
count=${2:-100000}
runs=${3:-3}
work=${4:-/tmp/quillet-bench-jobwindow}
export QT_QPA_PLATFORM=offscreen QUILLET_RESOURCES=$build/Resources
mkdir -p "$work"
src=$work/src$count
[ -d "$src" ] || "$build/bench/bench_jobwindow" make "$src" "$count"
warm() { find "$src" -type f -exec cat {} + >/dev/null; }
runner=() window=()
for i in $(seq "$runs"); do
    rm -rf "$work/out"; mkdir "$work/out"; warm
    line=$("$build/bin/quillet-job" split "$src" "$work/out" --max-mb 700 --log-single 2>&1 >/dev/null | grep -E '^total|peak memory' | tr '\n' ' ')
    echo "runner: $line"
    runner+=("$(sed -E 's/.*total +([0-9.]+) s.*/\1/' <<<"$line")")
    rm -rf "$work/out"; mkdir "$work/out"; warm
    line=$("$build/bench/bench_jobwindow" window "$src" "$work/out" 2>/dev/null)
    echo "$line"
    window+=("$(sed -E 's/window ([0-9.]+) s.*/\1/' <<<"$line")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
r=$(median "${runner[@]}"); w=$(median "${window[@]}")
echo "median runner $r s, window $w s, ratio $(awk -v w="$w" -v r="$r" 'BEGIN {printf "%.3f", w / r}')"
"$build/bench/bench_jobwindow" idle 5 2>/dev/null
rm -rf "$work/out"

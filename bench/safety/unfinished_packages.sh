#!/bin/bash
# Packages replaced on FAT through fusefat, where a folder item is made at its own name, run after run:
#   rerun   "unsplit D S1 --dup replace --move" (D on the FAT volume, D/x.app of 8 old files, S1/x.app of 200 new
#           ones on the disk) with fusefat killed once about 30 new files have arrived; the volume mounted again and
#           the same job run again. Afterwards every new file must be once in S1/x.app, in D/x.app, or under a path
#           a record of either run names, and every old file once at D/x.app or under a named path.
#   three   three "unsplit D Si --dup replace --move" at once, each replacing p0.app, p1.app and p2.app (8 old files
#           each) in D: afterwards each package at its name is whole (all old or all of one job's new files), and
#           every old file is once at its name or under a path a record names.
#           RERUN_DUP=skip (or auto) runs the second job with that --dup answer instead: it must name what the first
#           left (the unfinished package at the name, the old package set aside) whatever it does with the duplicate.
# usage: [RERUN_DUP=replace|auto|skip] unfinished_packages.sh JOB rerun|three [RUNS]
# Needs root (loop devices, mounts). Prints a line per run; exits 1 when anything was lost, doubled or left unnamed.
set -u
JOB="$(readlink -f "$1")"
CASE="$2"
RUNS="${3:-3}"
RERUN_DUP="${RERUN_DUP:-replace}"
WORK="$(mktemp -d /tmp/unfinished-XXXXXX)"
IMAGE="$WORK/volume.img"
MNT="$WORK/mnt"
DEV=""
daemon_pids() {
    local c
    for c in /proc/[0-9]*/cmdline; do
        tr '\0' '\n' 2>/dev/null <"$c" | grep -qxF -- "$MNT" && basename "${c%/cmdline}"
    done
}
# Also a volume whose daemon was killed: it is still mounted, though nothing can be looked at there.
mounted() {
    awk -v m="$MNT" '$2 == m {found = 1} END {exit !found}' /proc/mounts
}
unmount() {
    if mounted && ! timeout 30 umount "$MNT" 2>/dev/null; then
        for pid in $(daemon_pids); do kill -9 "$pid"; done
        umount -l "$MNT" 2>/dev/null
    fi
    [[ -n $DEV ]] && losetup -d "$DEV" 2>/dev/null
    DEV=""
}
trap 'unmount; rm -rf "$WORK"' EXIT
mkdir -p "$MNT" "$WORK/config"
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/config"
mount_again() {
    unmount
    DEV="$(losetup -f --show "$IMAGE")"
    fusefat -o rw+ "$DEV" "$MNT" >"$WORK/fusefat.log" 2>&1
    for ((t = 0; t < 100; t++)); do mountpoint -q "$MNT" && return; sleep 0.05; done
    echo "the FAT volume could not be mounted:" >&2
    cat "$WORK/fusefat.log" >&2
    exit 2
}
mount_fresh() {
    unmount
    rm -f "$IMAGE"
    truncate -s 64M "$IMAGE"
    mkfs.vfat -F 32 "$IMAGE" >/dev/null 2>&1
    mount_again
}
# Every file below the given folders as "content<TAB>path", the content being the file's first line.
contents() {
    local top
    for top in "$@"; do
        [[ -d $top ]] && find "$top" -type f ! -name '.quillet-unfinished-*' -exec sh -c 'for f; do printf "%s\t%s\n" "$(head -c 40 "$f" | head -n 1)" "$f"; done' _ {} +
    done
}
# Whether every content in expected is found, and every place it is found at is an allowed one: one of the paths
# given in the file allowed (prefixes), or a path the records name (quoted, or after "remain at "). A content found
# twice (a copy kept beside its source, where the volume went before the source could go) is told, not failed.
check() {
    local expected="$1" found="$2" records="$3" allowed="$4" bad=0 content path
    grep -o '"/[^"]*"' "$records" 2>/dev/null | tr -d '"' >>"$allowed"
    grep -o 'remain at /[^;]*' "$records" 2>/dev/null | sed 's/^remain at //' >>"$allowed"
    awk -F'\t' '$1 == "item" && $3 == "ok" {print $2 "/"}' "$records" 2>/dev/null >>"$allowed"
    while IFS= read -r content; do
        paths=$(awk -F'\t' -v c="$content" '$1 == c {print $2}' "$found")
        if [[ -z $paths ]]; then
            echo "  $content: lost" >&2
            bad=1
            continue
        fi
        (($(echo "$paths" | wc -l) > 1)) && echo "  $content: found at $(echo "$paths" | tr '\n' ' ')" >&2
        while IFS= read -r path; do
            if ! awk -v p="$path" 'index(p, $0) == 1 {ok = 1} END {exit !ok}' "$allowed"; then
                echo "  $content: at $path, named by no record" >&2
                bad=1
            fi
        done <<<"$paths"
    done <"$expected"
    return $bad
}
failures=0
for ((run = 1; run <= RUNS; run++)); do
    mount_fresh
    rm -rf "$WORK/S"* "$WORK/expected" "$WORK/records" "$WORK/allowed"
    if [[ $CASE == rerun ]]; then
        mkdir -p "$MNT/D/x.app" "$WORK/S1/x.app"
        for ((i = 1; i <= 8; i++)); do { echo "old $i"; head -c 1000000 /dev/zero; } >"$MNT/D/x.app/o$i"; echo "old $i"; done >"$WORK/expected"
        for ((i = 1; i <= 200; i++)); do { echo "new $i"; head -c 200000 /dev/zero; } >"$WORK/S1/x.app/n$i"; echo "new $i"; done >>"$WORK/expected"
        printf '%s\n' "$WORK/S1/x.app/" "$MNT/D/x.app/" >"$WORK/allowed"
        "$JOB" unsplit "$MNT/D" "$WORK/S1" --dup replace --move >"$WORK/records" 2>&1 &
        job=$!
        for ((t = 0; t < 600; t++)); do
            n=$(ls "$MNT/D/x.app" 2>/dev/null | grep -c '^n')
            ((n >= 30)) && break
            sleep 0.05
        done
        for pid in $(daemon_pids); do kill -9 "$pid"; done
        wait $job
        first=$?
        mount_again
        "$JOB" unsplit "$MNT/D" "$WORK/S1" --dup "$RERUN_DUP" --move >"$WORK/records.rerun" 2>&1
        second=$?
        cat "$WORK/records.rerun" >>"$WORK/records"
        contents "$WORK/S1" "$MNT" >"$WORK/found"
        verdict="ok"
        check "$WORK/expected" "$WORK/found" "$WORK/records" "$WORK/allowed" || verdict="LOST OR UNNAMED"
        echo "run $run: first exit $first, rerun exit $second, new files in D/x.app $(ls "$MNT/D/x.app" 2>/dev/null | grep -c '^n'), in S1 $(ls "$WORK/S1/x.app" 2>/dev/null | wc -l): $verdict"
        grep -hE "^(item|note|message)" "$WORK/records" | cut -c1-700 | sed 's/^/  /'
        echo "  rerun (--dup $RERUN_DUP): $(grep -c '^note' "$WORK/records.rerun") notes, $(grep -c '^message' \
            "$WORK/records.rerun") messages; $(grep -h '^quillet-job: outcome' "$WORK/records.rerun")"
    else
        for ((p = 0; p < 3; p++)); do
            mkdir -p "$MNT/D/p$p.app"
            for ((i = 1; i <= 8; i++)); do echo "old p$p $i" >"$MNT/D/p$p.app/o$i"; echo "old p$p $i"; done >>"$WORK/expected"
            for ((j = 1; j <= 3; j++)); do
                mkdir -p "$WORK/S$j/p$p.app"
                for ((i = 1; i <= 8; i++)); do echo "new S$j p$p $i" >"$WORK/S$j/p$p.app/n$i"; done
            done
        done
        printf '%s\n' "$MNT/D/" >"$WORK/allowed"
        for ((j = 1; j <= 3; j++)); do
            "$JOB" unsplit "$MNT/D" "$WORK/S$j" --dup replace --move >"$WORK/records.$j" 2>&1 &
        done
        wait
        cat "$WORK"/records.* >"$WORK/records"
        # Every package at its name whole: all its old files, or all of one job's new ones (whose Replace took the
        # old ones). Any old file found elsewhere in D is under a path a record names.
        contents "$MNT/D" >"$WORK/found"
        verdict="ok"
        grep -o '"/[^"]*"' "$WORK/records" | tr -d '"' >"$WORK/allowed.old"
        for ((p = 0; p < 3; p++)); do
            kinds=$(cat "$MNT/D/p$p.app"/* 2>/dev/null | awk '{print $1 " " $2}' | sort -u | tr '\n' ' ')
            count=$(ls "$MNT/D/p$p.app" 2>/dev/null | wc -l)
            if [[ $(echo "$kinds" | wc -w) -ne 2 || $count -ne 8 ]]; then
                verdict="PACKAGE p$p.app NOT WHOLE ($count entries: $kinds)"
            fi
            echo "$MNT/D/p$p.app/" >>"$WORK/allowed.old"
        done
        while IFS=$'\t' read -r content path; do
            [[ $content == old* ]] || continue
            awk -v p="$path" 'index(p, $0) == 1 {ok = 1} END {exit !ok}' "$WORK/allowed.old" && continue
            echo "  $content: at $path, named by no record" >&2
            verdict="UNNAMED"
        done <"$WORK/found"
        dups=$(grep '^old' "$WORK/found" | cut -f1 | sort | uniq -d | wc -l)
        ((dups > 0)) && verdict="$dups OLD FILES TWICE"
        echo "run $run: $verdict"
        grep -hE '^item' "$WORK/records" | grep -v $'\tok' | cut -c1-300 | sed 's/^/  /'
    fi
    [[ $verdict == ok ]] || failures=$((failures + 1))
done
echo "$failures of $RUNS runs failed"
((failures == 0))

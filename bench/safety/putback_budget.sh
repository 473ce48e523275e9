#!/bin/bash
# A failed Replace --move of a large package is put back whole at any open-files limit:
#   "unsplit D S --dup replace --move" of S/p.app (on the disk: 2,000 folders, a chain 70 levels deep with 27-28
#   folders beside each level, one 16 KB file in each) onto D/p.app (one old file) on a tmpfs, which fills halfway:
#     filled  a 40 MB tmpfs that another program fills once about 1,500 files have arrived
#     full    a 24 MB tmpfs that fills on its own (about 1,500 files fit)
#   Each at the open-files limits given (default: the shell's, 256 and 64). Afterwards every new file must be back
#   at its path in S, nothing of the job's left in D, and the old package whole at D/p.app; where a file is not
#   back, it must lie under a path the job's records name.
# VOLUME=exfat puts D on exFAT instead (exfat-fuse on a loop device, of the same size), a volume that numbers its
# entries anew once the kernel forgets them; DROP=pause makes the kernel forget them (echo 2 >
# /proc/sys/vm/drop_caches) once, at a pause before the first entry is put back (QUILLET_JOB_PAUSE_BEFORE), DROP=every
# every 0.3 s through the whole job. FOLDERS=n makes the package n folders (at most 70 levels deep, each level's
# folders beside the chain; 2,000 by default) and FILL_AT=n has "filled" fill the volume once n files have arrived
# (three quarters of them by default).
# usage: putback_budget.sh JOB [filled|full ...]   (LIMITS="default 256 64" to change; needs root for mounts)
# Prints a line per run: files back, entries differing (kind, mode, owner, a folder's time), files left in D's
# temporaries, files neither back nor named, .quillet-* entries left anywhere, and the outcome.
set -u
JOB="$(readlink -f "$1")"
shift
CASES=("$@")
[[ ${#CASES[@]} -eq 0 ]] && CASES=(filled full)
LIMITS="${LIMITS:-default 256 64}"
VOLUME="${VOLUME:-tmpfs}"
DROP="${DROP:-none}"
FOLDERS="${FOLDERS:-2000}"
FILL_AT="${FILL_AT:-$((FOLDERS * 3 / 4))}"
DEPTH=$((FOLDERS < 140 ? FOLDERS / 2 : 70))
WORK="$(mktemp -d /tmp/putback-XXXXXX)"
MNT="$WORK/d"
LOOP=""
unmount() {
    umount "$MNT" 2>/dev/null
    [[ -n $LOOP ]] && losetup -d "$LOOP" 2>/dev/null
    LOOP=""
}
trap 'kill $(jobs -p) 2>/dev/null; unmount; rm -rf "$WORK"' EXIT
case $VOLUME in tmpfs | exfat) ;; *) echo "VOLUME is tmpfs or exfat"; exit 2 ;; esac
case $DROP in none | pause | every) ;; *) echo "DROP is none, pause or every"; exit 2 ;; esac
((DEPTH >= 2)) || { echo "FOLDERS: at least 4"; exit 2; }
mkdir -p "$MNT" "$WORK/config"
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/config" LC_ALL=C

# The package, made once and copied for each run: a chain DEPTH levels deep, the other folders spread over its levels
# (the first levels one more).
make_package() {
    local top="$1" level path i n
    local beside=$(((FOLDERS - DEPTH) / DEPTH)) more=$(((FOLDERS - DEPTH) % DEPTH))
    mkdir -p "$top"
    path="$top"
    for ((level = 1; level <= DEPTH; level++)); do
        n=$((level <= more ? beside + 1 : beside))
        for ((i = 0; i < n; i++)); do
            mkdir "$path/s$i"
            head -c 16384 /dev/urandom >"$path/s$i/f"
        done
        mkdir "$path/d$level"
        head -c 16384 /dev/urandom >"$path/d$level/f"
        path="$path/d$level"
    done
    # Folders whose owner and mode must come back too, high up and deep down.
    chmod 0750 "$top/d1/s$((3 % beside))" "${path%/*}/s$((1 % beside))"
    chown 4242:4242 "$top/d1/d2/s$((5 % beside))" "$path"
}
mount_volume() { # size
    unmount
    if [[ $VOLUME == tmpfs ]]; then
        mount -t tmpfs -o size=$1 tmpfs "$MNT" || { echo "tmpfs cannot be mounted here"; exit 2; }
        return
    fi
    rm -f "$WORK/volume.img"
    truncate -s "${1^^}" "$WORK/volume.img" && mkfs.exfat "$WORK/volume.img" >/dev/null 2>&1 &&
        LOOP="$(losetup -f --show "$WORK/volume.img")" && mount.exfat-fuse "$LOOP" "$MNT" >/dev/null 2>&1 ||
        { echo "exFAT cannot be mounted here (exfat-fuse, exfatprogs, loop devices)"; exit 2; }
}
# The job, with the caches dropped as DROP says; its status in STATUS.
run_job() { # the limit
    local prefix=() dropper=""
    [[ $1 != default ]] && prefix=(prlimit --nofile=$1:$1 --)
    local args=(unsplit "$MNT/D" "$WORK/S" --dup replace --move)
    if [[ $DROP == pause ]]; then
        rm -f "$WORK/in"
        mkfifo "$WORK/in"
        QUILLET_JOB_PAUSE_BEFORE="entry-put back" "${prefix[@]}" "$JOB" "${args[@]}" <"$WORK/in" \
            >"$WORK/records" 2>"$WORK/stderr" &
        local job=$!
        exec 7>"$WORK/in"
        # Until it says it pauses, or ends without (nothing to put back).
        while kill -0 $job 2>/dev/null && ! grep -qi paus "$WORK/stderr" 2>/dev/null; do sleep 0.05; done
        echo 2 >/proc/sys/vm/drop_caches
        (echo >&7) 2>/dev/null # a job that ended has no reader left: its SIGPIPE ends only this subshell
        exec 7>&-
        wait $job
        STATUS=$?
        return
    fi
    if [[ $DROP == every ]]; then
        (while :; do echo 2 >/proc/sys/vm/drop_caches; sleep 0.3; done) &
        dropper=$!
    fi
    "${prefix[@]}" "$JOB" "${args[@]}" >"$WORK/records" 2>"$WORK/stderr"
    STATUS=$?
    [[ -n $dropper ]] && kill $dropper && wait $dropper 2>/dev/null
}
make_package "$WORK/package"
(cd "$WORK/package" && find . -type f -exec md5sum {} + | sort) >"$WORK/package.sums"
TOTAL=$(wc -l <"$WORK/package.sums")
# Every entry's kind, mode and owner, and each folder's modification time, as they must be again.
shape() { (cd "$1" 2>/dev/null && find . -printf '%y %m %u:%g %p\n' && find . -type d -printf '%T@ %p\n') | sort; }
shape "$WORK/package" >"$WORK/package.shape"

for case in "${CASES[@]}"; do
    for limit in $LIMITS; do
        mount_volume "$([[ $case == filled ]] && echo 40m || echo 24m)"
        rm -rf "$WORK/S"
        mkdir -p "$WORK/S" "$MNT/D/p.app"
        cp -a "$WORK/package" "$WORK/S/p.app"
        echo old >"$MNT/D/p.app/old"
        sync
        filler=""
        if [[ $case == filled ]]; then
            # Told by the room used (statfs), not by a listing, which with the caches dropped can take longer than
            # the whole job: FILL_AT files of 16 KB, the folders they came in with counted as well.
            used() { stat -f -c '%b %f %S' "$MNT" | awk '{ printf "%d\n", ($1 - $2) * $3 }'; }
            start=$(used)
            (
                while :; do
                    if (($(used) - start >= FILL_AT * 16384)); then
                        dd if=/dev/zero of="$MNT/filler" bs=1M 2>/dev/null
                        exit 0
                    fi
                    sleep 0.02
                done
            ) &
            filler=$!
        fi
        run_job "$limit"
        status=$STATUS
        [[ -n $filler ]] && kill "$filler" 2>/dev/null && wait "$filler" 2>/dev/null
        rm -f "$MNT/filler"
        back=$( (cd "$WORK/S/p.app" 2>/dev/null && find . -type f -exec md5sum {} + | sort) |
            comm -12 - "$WORK/package.sums" | wc -l)
        left=$(find "$MNT/D" -path '*/.quillet-*' -type f 2>/dev/null | wc -l)
        # Files neither back nor under a path the records name.
        unnamed=$(find "$MNT/D" -path '*/.quillet-*' -type f 2>/dev/null |
            awk -v records="$WORK/records" 'BEGIN {
                    while ((getline line < records) > 0)
                        while (match(line, /"\/[^"]*"/)) {
                            named[substr(line, RSTART + 1, RLENGTH - 2)] = 1
                            line = substr(line, RSTART + RLENGTH)
                        }
                }
                { hit = 0; for (at in named) if ($0 == at || index($0, at "/") == 1) { hit = 1; break }
                  if (!hit) n++ }
                END { print n + 0 }')
        shape "$WORK/S/p.app" | comm -3 - "$WORK/package.shape" >"$WORK/differ"
        differ=$(wc -l <"$WORK/differ")
        old=$([[ -f $MNT/D/p.app/old && $(cat "$MNT/D/p.app/old") == old &&
            $(find "$MNT/D/p.app" -mindepth 1 | wc -l) == 1 ]] && echo whole || echo MISSING)
        temporaries=$(find "$MNT" "$WORK/S" -name '.quillet-*' 2>/dev/null | wc -l)
        item=$(grep -m1 '^item' "$WORK/records" | cut -f3- | cut -c1-160)
        printf '%-6s %s limit %-7s back %4d of %d, entries differing %d, left in D %4d, unnamed %4d, .quillet-* %d, old package %s, exit %d: %s\n' \
            "$case" "$VOLUME/$DROP" "$limit" "$back" "$TOTAL" "$differ" "$left" "$unnamed" "$temporaries" \
            "$old" "$status" "$item"
        ((differ)) && head -4 "$WORK/differ" | cut -c1-150
    done
done

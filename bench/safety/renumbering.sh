#!/bin/bash
# Jobs onto and from volumes that number their entries anew once the kernel forgets them (exFAT through exfat-fuse on
# a loop device, FAT32 through fusefat), with the kernel's caches dropped while the job runs (echo 2 >
# /proc/sys/vm/drop_caches, which makes the kernel forget every entry nothing holds open):
#   split-copy    split of 400 folders of 5 files (--max-items 50) from tmpfs onto exFAT
#   split-move    the same with --move
#   unsplit-move  unsplit --move of 4 folders (720 items) onto exFAT
#   unsplit-fat   unsplit (a copy) of the same onto FAT32
#   from-exfat    split --move of the 400 folders from exFAT onto tmpfs
#   copy-from-exfat  split (a copy) of the 400 folders from exFAT onto tmpfs: an item may fail only saying that the
#                 volume's kind could not be told (a job not run as root, no udev database), never as replaced
#   split-copy-sshfs, split-move-sshfs, from-sshfs   the split cases onto and from sshfs to localhost (an sshd of the
#                 bench's own on 127.0.0.1, no allow_other)
# AS=<uid> runs every job as that user (setpriv): the exFAT volume is mounted for it (uid=, gid=, umask=022,
# allow_other) on a loop device only root may read, and the trees are its own; the FAT and sshfs cases stay root's.
# DROP=pause drops the caches once, at a pause before the 200th copy (QUILLET_JOB_PAUSE_BEFORE); DROP=every drops
# them every 0.3 s through the whole job (the default). LIMITS="default 64" runs each at these open-files limits (64:
# soft and hard). Each run must read done with every item ok, every file whole where it went (compared by content
# with its source), and no .quillet-* entry left anywhere.
# usage: renumbering.sh JOB [case ...]   (needs root: loop devices, FUSE, drop_caches)
set -u
JOB="$(readlink -f "$1")"
shift
CASES=("$@")
[[ ${#CASES[@]} -eq 0 ]] && CASES=(split-copy split-move unsplit-move unsplit-fat from-exfat)
DROP="${DROP:-every}"
AS="${AS:-}"
LIMITS="${LIMITS:-default 64}"
WORK="$(mktemp -d /tmp/renumbering-XXXXXX)"
LOOP=""
SSHD=""
cleanup() {
    kill $(jobs -p) 2>/dev/null
    [[ -n $SSHD ]] && kill "$SSHD" 2>/dev/null
    for m in "$WORK"/m/*; do umount "$m" 2>/dev/null; done
    umount "$WORK/t" 2>/dev/null
    [[ -n $LOOP ]] && losetup -d "$LOOP" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/config" "$WORK/m/exfat" "$WORK/m/fat" "$WORK/m/sshfs" "$WORK/t" "$WORK/sshback"
chmod 755 "$WORK"
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/config" LC_ALL=C
mount -t tmpfs -o size=512m tmpfs "$WORK/t" || { echo "tmpfs cannot be mounted here"; exit 2; }
[[ -n $AS ]] && chown "$AS:$AS" "$WORK/config" "$WORK/t"
# The job as the user asked for (its own identity alone), or as root.
JOB_AS=""
as_user() {
    if [[ -n $JOB_AS ]]; then setpriv --reuid="$JOB_AS" --regid="$JOB_AS" --clear-groups "$@"; else "$@"; fi
}

mount_exfat() {
    umount "$WORK/m/exfat" 2>/dev/null
    [[ -n $LOOP ]] && losetup -d "$LOOP" 2>/dev/null
    truncate -s 0 "$WORK/exfat.img" && truncate -s 256M "$WORK/exfat.img" && mkfs.exfat "$WORK/exfat.img" >/dev/null &&
        LOOP=$(losetup -f --show "$WORK/exfat.img") || return 1
    if [[ -n $AS ]]; then
        chmod 600 "$LOOP" &&
            mount.exfat-fuse -o "uid=$AS,gid=$AS,umask=022,allow_other" "$LOOP" "$WORK/m/exfat" >/dev/null 2>&1
    else
        mount.exfat-fuse "$LOOP" "$WORK/m/exfat" >/dev/null 2>&1
    fi
}
# sshfs to an sshd of the bench's own on 127.0.0.1, serving $WORK/sshback to root by a key made here.
mount_sshfs() {
    umount "$WORK/m/sshfs" 2>/dev/null
    rm -rf "$WORK/sshback" && mkdir -p "$WORK/sshback"
    if [[ -z $SSHD ]]; then
        mkdir -p /run/sshd
        ssh-keygen -q -t ed25519 -N "" -f "$WORK/hostkey" && ssh-keygen -q -t ed25519 -N "" -f "$WORK/key" &&
            cp "$WORK/key.pub" "$WORK/authorized" || return 1
        local port=$((20000 + RANDOM % 20000))
        /usr/sbin/sshd -D -f /dev/null -h "$WORK/hostkey" -p "$port" -o ListenAddress=127.0.0.1 \
            -o PermitRootLogin=prohibit-password -o AuthorizedKeysFile="$WORK/authorized" \
            -o "Subsystem sftp internal-sftp" -o StrictModes=no &
        SSHD=$!
        SSHPORT=$port
        sleep 1
    fi
    sshfs -p "$SSHPORT" -o IdentityFile="$WORK/key",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null \
        "root@127.0.0.1:$WORK/sshback" "$WORK/m/sshfs" >/dev/null 2>&1
}
mount_fat() {
    umount "$WORK/m/fat" 2>/dev/null
    truncate -s 0 "$WORK/fat.img" && truncate -s 256M "$WORK/fat.img" && mkfs.vfat -F 32 "$WORK/fat.img" >/dev/null &&
        fusefat -o rw+ "$WORK/fat.img" "$WORK/m/fat" >/dev/null 2>&1
}
# 400 folders of 5 small files each, or 4 folders of 180.
make_split_tree() {
    local top="$1" i j
    mkdir -p "$top"
    for ((i = 0; i < 400; i++)); do
        mkdir "$top/d$i"
        for ((j = 0; j < 5; j++)); do head -c $((100 + (i * 7 + j) % 900)) /dev/urandom >"$top/d$i/f$j"; done
    done
    [[ -n $AS ]] && chown -R "$AS:$AS" "$top"
    return 0
}
make_unsplit_trees() {
    local top="$1" s i
    for s in 1 2 3 4; do
        mkdir -p "$top/P$s"
        for ((i = 0; i < 180; i++)); do head -c $((200 + i)) /dev/urandom >"$top/P$s/s${s}_$i"; done
    done
    [[ -n $AS ]] && chown -R "$AS:$AS" "$top"/P*
    return 0
}
sums() { (cd "$1" && find . -type f ! -name 'Quillet*' -exec md5sum {} + | sed 's#  \./[^/]*/#  #' | sort); }

dropper() {
    while :; do
        echo 2 >/proc/sys/vm/drop_caches
        sleep 0.3
    done
}

run_job() { # limit, then the job's arguments
    local limit="$1" prefix=""
    shift
    [[ $limit != default ]] && prefix="prlimit --nofile=$limit:$limit"
    if [[ $DROP == pause ]]; then
        mkfifo "$WORK/in"
        (
            QUILLET_JOB_PAUSE_BEFORE=copy:200 as_user $prefix "$JOB" "$@" <"$WORK/in" >"$WORK/out" 2>"$WORK/err"
            echo $? >"$WORK/rc"
        ) &
        exec 7>"$WORK/in"
        for ((w = 0; w < 600; w++)); do
            grep -qi paus "$WORK/err" 2>/dev/null && break
            [[ -f $WORK/rc ]] && break
            sleep 0.1
        done
        echo 2 >/proc/sys/vm/drop_caches
        echo >&7
        exec 7>&-
        wait
        rm -f "$WORK/in"
        RC=$(cat "$WORK/rc")
    else
        dropper &
        local d=$!
        as_user $prefix "$JOB" "$@" >"$WORK/out" 2>"$WORK/err"
        RC=$?
        kill $d
        wait $d 2>/dev/null
    fi
}

for case in "${CASES[@]}"; do
    for limit in $LIMITS; do
        rm -rf "$WORK/t"/* "$WORK/src"
        mount_exfat || { echo "exFAT cannot be mounted here"; exit 2; }
        mount_fat || { echo "FAT cannot be mounted here"; exit 2; }
        [[ $case == *sshfs ]] && { mount_sshfs || { echo "sshfs cannot be mounted here"; exit 2; }; }
        JOB_AS="$AS"
        [[ $case == *sshfs || $case == unsplit-fat ]] && JOB_AS=""
        case $case in
        split-copy | split-move)
            make_split_tree "$WORK/t/S"
            sums "$WORK/t" >"$WORK/before"
            args=(split "$WORK/t/S" "$WORK/m/exfat/D" --max-items 50)
            [[ $case == split-move ]] && args+=(--move)
            out="$WORK/m/exfat/D"
            ;;
        unsplit-move)
            make_unsplit_trees "$WORK/t"
            sums "$WORK/t" >"$WORK/before"
            mkdir -p "$WORK/m/exfat/D"
            args=(unsplit "$WORK/m/exfat/D" "$WORK/t/P1" "$WORK/t/P2" "$WORK/t/P3" "$WORK/t/P4" --move)
            out="$WORK/m/exfat/D"
            ;;
        unsplit-fat)
            make_unsplit_trees "$WORK/t"
            sums "$WORK/t" >"$WORK/before"
            mkdir -p "$WORK/m/fat/D"
            args=(unsplit "$WORK/m/fat/D" "$WORK/t/P1" "$WORK/t/P2" "$WORK/t/P3" "$WORK/t/P4")
            out="$WORK/m/fat/D"
            ;;
        from-exfat | copy-from-exfat)
            make_split_tree "$WORK/m/exfat/S"
            sums "$WORK/m/exfat" >"$WORK/before"
            args=(split "$WORK/m/exfat/S" "$WORK/t/D" --max-items 50)
            [[ $case == from-exfat ]] && args+=(--move)
            out="$WORK/t/D"
            ;;
        split-copy-sshfs | split-move-sshfs)
            make_split_tree "$WORK/t/S"
            sums "$WORK/t" >"$WORK/before"
            args=(split "$WORK/t/S" "$WORK/m/sshfs/D" --max-items 50)
            [[ $case == split-move-sshfs ]] && args+=(--move)
            out="$WORK/m/sshfs/D"
            ;;
        from-sshfs)
            make_split_tree "$WORK/m/sshfs/S"
            sums "$WORK/m/sshfs" >"$WORK/before"
            args=(split "$WORK/m/sshfs/S" "$WORK/t/D" --max-items 50 --move)
            out="$WORK/t/D"
            ;;
        esac
        sync
        start=$(date +%s.%N)
        run_job "$limit" "${args[@]}"
        took=$(echo "$(date +%s.%N) - $start" | bc)
        done_line=$(grep '^done' "$WORK/out" | head -1)
        # Every file whole at its new place: the split's numbered folders and the unsplit's destination hold the
        # sources' files by content (folder names aside).
        (cd "$out" && find . -type f ! -name '.quillet*' -exec md5sum {} + | sed 's#  \./.*/#  #; s#  \./#  #' |
            sort) >"$WORK/after"
        sed 's#  .*/#  #' "$WORK/before" | sort >"$WORK/before.names"
        missing=$(comm -23 "$WORK/before.names" "$WORK/after" | wc -l)
        leftovers=$(find "$WORK/t" "$WORK/m" -name '.quillet*' 2>/dev/null | wc -l)
        notok=$(grep -c '^item.*error' "$WORK/out")
        untold=$(grep -c '^item.*error.*kind could not be told' "$WORK/out")
        replaced=$(grep -c '^item.*error.*\(replaced\|removed\)' "$WORK/out")
        # A copy leaves its source whole: nothing of it may be missing there.
        [[ $case == copy-from-exfat ]] && missing=$(comm -23 "$WORK/before" <(sums "$WORK/m/exfat") | wc -l)
        echo "$case limit=$limit drop=$DROP${JOB_AS:+ as $JOB_AS}: exit $RC, ${took}s; $done_line; not ok $notok" \
            "(untold $untold, replaced $replaced); missing $missing; leftovers $leftovers"
        [[ $notok -gt 0 ]] && grep -m3 "^item.*error" "$WORK/out" | cut -c1-300
        [[ $leftovers -gt 0 ]] && find "$WORK/t" "$WORK/m" -name '.quillet*' | head -3
    done
done

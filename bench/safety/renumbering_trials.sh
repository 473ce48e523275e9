#!/bin/bash
# Jobs on volumes whose inode numbers do not last (sshfs, an overlay over two volumes, exFAT), with the kernel made to
# forget what nothing holds (echo 2 > /proc/sys/vm/drop_caches), each run reported by what it left:
#   ok / failed (with each distinct reason) / whole (source files found by path and content where they went, of all) /
#   left (files still in the source; a copy leaves them all) / twice (moved files both at their new name and in the
#   source) / lost (neither) / second (files with a second name: link count > 1) / leftovers (.quillet-* entries)
# A case is OP@VOLUME:
#   OP: split-move-within, unsplit-move-within (source and destination on the volume), split-copy-onto,
#       split-move-onto (from a tmpfs), split-copy-from, split-move-from, unsplit-copy-from (onto a tmpfs)
#   VOLUME: sshfs, sshfs-dp (default_permissions), sshfs-ao (allow_other), sshfs-dpao (both), nobody-ao,
#       nobody-aodp (an sshfs that uid 65534 mounted with allow_other[,default_permissions]; the job is root's),
#       overlay (lower folder on the disk, upper on a tmpfs), overlay-one (lower, upper and work on one tmpfs),
#       overlay-exfat (lower folder on exFAT through exfat-fuse, mounted umask=022 and for a user allow_other as a
#       stick mounted for it, upper on a tmpfs, xino=on),
#       exfat (exfat-fuse on a loop device), ext4, tmpfs,
#       bindfs (root's bindfs over a folder of the disk, the job's user's), bindfs-exfat (root's bindfs over the exfat),
#       bindfs-exfat-uncached (the same, the kernel keeping nothing of what bindfs shows: every look asks it)
#   renaming@ext4, renaming@bindfs: a split --move of a shared folder (0777) onto a tmpfs while the other user renames
#       its entries in it back and forth (perl renames, as mv a b; mv b a) and, at a pause before the 20th copy,
#       exchanges its folder zz_ex there with one of its own elsewhere; says whether the job took the volume as one
#       whose numbers do not last (the note "its listing shows the number that FUSE gives") and how the exchanged
#       folder's items ended (they must fail); also PLANS (20) runs of --plan-only beside the renames
#   Groups: moves-within-sshfs, sshfs-dp, overlay, overlay-exfat, exfat, others-sshfs, renaming
# sshfs needs no ssh daemon: ssh_command starts /usr/lib/openssh/sftp-server. AS=<uid> runs the jobs as that user
# (setpriv), on mounts made for it: sshfs started by it (with CAP_SYS_ADMIN, as fusermount3 cannot here; idmap=user;
# its sftp-server sees a passwd entry for it through a mount namespace of its own), exFAT mounted with uid=, gid=,
# umask=022, allow_other on a loop device only root may read, the overlay's folders and the tmpfs its own. The nobody-*
# volumes always run root's job.
# DROPS (default "every pause-mkdir pause-act none"): every: the caches dropped every 0.3 s beside the job; pause-mkdir:
# once, at a pause before the job's first mkdir (QUILLET_JOB_PAUSE_BEFORE); pause-act: once, at a pause before the 60th
# copy (the 60th move for a move within one volume); none. TREE=random (default: about 300 files of random sizes in
# about 60 folders), doc (/usr/share/doc/[a-g]*, its links with it) or links (three pairs of hard-linked files and
# a single file in each tree). SEED=n changes the trees (the same for every
# build). NOFILE=n runs the jobs at that open-files limit (soft and hard). LABEL names the build in the lines; RESULTS=file appends a tab-separated line per run to it; KEEP=dir keeps
# each run's records there.
# usage: renumbering_trials.sh JOB CASE...   (as root: mounts, loop devices, drop_caches)
set -u
[[ $# -ge 2 ]] || { sed -n '2,37p' "$0"; exit 2; }
JOB="$(readlink -f "$1")"
shift
[[ "$(id -u)" == 0 ]] || { echo "run as root"; exit 2; }
HERE="$(dirname "$(readlink -f "$0")")"
DROPS="${DROPS:-every pause-mkdir pause-act none}"
AS="${AS:-}"
TREE="${TREE:-random}"
SEED="${SEED:-1}"
LABEL="${LABEL:-$JOB}"
RESULTS="${RESULTS:-}"
KEEP="${KEEP:-}"
PLANS="${PLANS:-20}"
LIMIT=""
[[ -n ${NOFILE:-} ]] && LIMIT="prlimit --nofile=$NOFILE:$NOFILE"
OTHER=4242 # the user who renames in the renaming trial
trap '' PIPE

CASES=()
for c in "$@"; do
    case $c in
    moves-within-sshfs)
        for v in sshfs sshfs-dp sshfs-ao sshfs-dpao; do CASES+=("split-move-within@$v" "unsplit-move-within@$v"); done
        ;;
    sshfs-dp) CASES+=(split-copy-onto@sshfs-dp split-move-onto@sshfs-dp split-copy-from@sshfs-dp split-move-from@sshfs-dp) ;;
    overlay) CASES+=(split-move-within@overlay split-copy-from@overlay) ;;
    overlay-exfat) CASES+=(split-copy-from@overlay-exfat split-move-within@overlay-exfat) ;;
    exfat) CASES+=(split-copy-from@exfat unsplit-copy-from@exfat) ;;
    others-sshfs)
        for v in nobody-ao nobody-aodp; do
            CASES+=("split-move-within@$v" "unsplit-move-within@$v" "split-copy-onto@$v" "split-move-from@$v")
        done
        ;;
    renaming) CASES+=(renaming@ext4 renaming@bindfs) ;;
    *@*) CASES+=("$c") ;;
    *) echo "unknown case $c"; exit 2 ;;
    esac
done

WORK="$(mktemp -d /tmp/renumbering-trials-XXXXXX)"
chmod 755 "$WORK"
LOOP=""
cleanup() {
    kill $(jobs -p) 2>/dev/null
    wait 2>/dev/null
    unmount_all
    umount "$WORK/t" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
# Every mount below $WORK/m and the overlay's tmpfs, newest first, read from mountinfo: root cannot look at the mount
# point of a user's FUSE mount made without allow_other.
unmount_all() {
    local m
    for m in $(awk -v w="$WORK" 'index($5, w "/m/") == 1 || $5 == w "/ovt" || $5 == w "/exl" { print $5 }' \
        /proc/self/mountinfo | tac); do
        umount "$m" 2>/dev/null || umount -l "$m"
    done
    [[ -n $LOOP ]] && losetup -d "$LOOP" 2>/dev/null
    LOOP=""
}
mkdir -p "$WORK/t" "$WORK/m" "$WORK/ovt" "$WORK/exl"
mount -t tmpfs -o size=2g tmpfs "$WORK/t" || { echo "tmpfs cannot be mounted here"; exit 2; }
export LC_ALL=C

# The programs that sshfs starts in place of ssh: the sftp-server of root, of a user (who gets a passwd entry of its
# own in a mount namespace, which sftp-server needs) and of uid 65534 (which has one); each without the capabilities
# that let its sshfs mount.
cat >"$WORK/sftp-root.sh" <<'EOF'
#!/bin/sh
exec /usr/lib/openssh/sftp-server
EOF
cat >"$WORK/sftp-nobody.sh" <<'EOF'
#!/bin/sh
exec setpriv --inh-caps=-all --ambient-caps=-all /usr/lib/openssh/sftp-server
EOF
cp /etc/passwd "$WORK/passwd"
if [[ -n $AS ]] && ! getent passwd "$AS" >/dev/null; then
    echo "trialuser:x:$AS:$AS::/nonexistent:/usr/sbin/nologin" >>"$WORK/passwd"
fi
cat >"$WORK/sftp-user.sh" <<EOF
#!/bin/sh
exec unshare -m perl -e 'my (\$s, \$t, \$f) = ("$WORK/passwd", "/etc/passwd", ""); syscall(165, \$s, \$t, \$f, 4096, 0) == 0 or die "bind: \$!\\n"; exec "setpriv", "--inh-caps=-all", "--ambient-caps=-all", "/usr/lib/openssh/sftp-server" or die "exec: \$!\\n"'
EOF
chmod 755 "$WORK"/sftp-*.sh
chmod 644 "$WORK/passwd"

with_caps() { # uid, command: as that user, with what mounting FUSE directly takes
    local uid="$1"
    shift
    setpriv --reuid="$uid" --regid="$uid" --clear-groups --inh-caps=+sys_admin,+dac_override \
        --ambient-caps=+sys_admin,+dac_override "$@"
}
as_uid() { # uid, command
    local uid="$1"
    shift
    if [[ $uid == 0 ]]; then "$@"; else setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"; fi
}

# ---- trees ----
# A random tree at $1 (made anew): $2 folders (two thirds at the top, the rest inside others), $3 files spread over them
# and the top, of random sizes (a tenth under 100 bytes, most up to 16 KB, some up to 256 KB, a few up to 2 MB), named
# with prefix $4.
random_tree() {
    local top="$1" nf="$2" nfiles="$3" p="$4" i r size parent
    local -a dirs=("$top")
    mkdir -p "$top"
    for ((i = 0; i < nf; i++)); do
        if ((i < nf * 2 / 3)); then parent="$top"; else parent="${dirs[RANDOM % ${#dirs[@]}]}"; fi
        if ((i % 7 == 3)); then dirs+=("$parent/${p}Folder $i é"); else dirs+=("$parent/${p}d$i"); fi
        mkdir "${dirs[-1]}"
    done
    for ((i = 0; i < nfiles; i++)); do
        r=$((RANDOM % 100))
        if ((r < 10)); then
            size=$((RANDOM % 100))
        elif ((r < 70)); then
            size=$((100 + RANDOM % 16284))
        elif ((r < 95)); then
            size=$((16384 + (RANDOM * 8) % 245760))
        else
            size=$((262144 + (RANDOM * 64) % 1835008))
        fi
        head -c "$size" /dev/urandom >"${dirs[RANDOM % ${#dirs[@]}]}/${p}f$i.dat"
    done
}
# The trees of a run in $WORK/stage: S (a split's source) and P1..P4 (an unsplit's), owned by $1.
make_trees() {
    local owner="$1" k i t
    rm -rf "$WORK/stage"
    mkdir -p "$WORK/stage"
    if [[ $TREE == doc ]]; then
        mkdir "$WORK/stage/S" "$WORK/stage/P1" "$WORK/stage/P2" "$WORK/stage/P3" "$WORK/stage/P4"
        cp -a /usr/share/doc/[a-g]* "$WORK/stage/S/"
        i=0
        for e in /usr/share/doc/[a-g]*; do
            cp -a "$e" "$WORK/stage/P$((i % 4 + 1))/"
            i=$((i + 1))
        done
    elif [[ $TREE == links ]]; then
        for t in S P1 P2 P3 P4; do
            mkdir "$WORK/stage/$t"
            for k in a b c; do
                head -c $((100 + RANDOM % 5000)) /dev/urandom >"$WORK/stage/$t/$t-${k}1"
                ln "$WORK/stage/$t/$t-${k}1" "$WORK/stage/$t/$t-${k}2"
            done
            echo "single $t" >"$WORK/stage/$t/$t-single"
        done
    else
        random_tree "$WORK/stage/S" 60 300 ""
        for k in 1 2 3 4; do random_tree "$WORK/stage/P$k" 15 75 "p${k}_"; done
    fi
    chown -R "$owner:$owner" "$WORK/stage"
}
# Copies the staged trees named by $3.. into folder $1 as uid $2 (onto exFAT: bytes and times, no owners or links).
place_trees() {
    local into="$1" uid="$2" t
    shift 2
    for t in "$@"; do
        if [[ $into == "$WORK/m/exfat" || $into == "$WORK/exl" ]]; then
            as_uid "$uid" cp -R --preserve=timestamps "$WORK/stage/$t" "$into/" 2>/dev/null
        else
            cp -a "$WORK/stage/$t" "$into/"
        fi
    done
}
tally() { perl "$HERE/tree_tally.pl" "$@"; }

# ---- volumes ----
# Mounts $1 and sets VIEW (where the job reaches it) and BACK (where the bench makes and reads trees: the export of an
# sshfs, which its mounter alone may reach without allow_other). $2: the user the volume is made for. Trees meant to be
# on it before it is mounted (an overlay's lower folder) are placed by place_before.
mount_volume() {
    local vol="$1" uid="$2" opts
    case $vol in
    sshfs* | nobody-*)
        BACK="$WORK/disk/export" VIEW="$WORK/m/sshfs"
        mkdir -p "$BACK" "$VIEW"
        chown "$uid:$uid" "$BACK" "$VIEW"
        local script="$WORK/sftp-root.sh"
        [[ $uid != 0 ]] && script="$WORK/sftp-user.sh"
        [[ $vol == nobody-* ]] && script="$WORK/sftp-nobody.sh"
        opts="ssh_command=$script"
        [[ $vol == *dp* ]] && opts+=",default_permissions"
        [[ $vol == *ao* ]] && opts+=",allow_other"
        [[ $uid != 0 ]] && opts+=",idmap=user"
        if [[ $uid == 0 ]]; then
            sshfs -o "$opts" "x:$BACK" "$VIEW"
        else
            with_caps "$uid" sshfs -o "$opts" "x:$BACK" "$VIEW"
        fi
        ;;
    overlay)
        BACK="$WORK/m/overlay" VIEW="$WORK/m/overlay"
        mount -t tmpfs -o size=1g tmpfs "$WORK/ovt" && mkdir -p "$WORK/ovt/u" "$WORK/ovt/w" "$VIEW" &&
            chown "$uid:$uid" "$WORK/ovt/u" "$WORK/disk/lower" &&
            mount -t overlay overlay -o "lowerdir=$WORK/disk/lower,upperdir=$WORK/ovt/u,workdir=$WORK/ovt/w" "$VIEW"
        ;;
    overlay-one)
        # Its lower layer holds the trees before it is mounted (LOWER_TREES).
        BACK="$WORK/m/overlay" VIEW="$WORK/m/overlay"
        mount -t tmpfs -o size=1g tmpfs "$WORK/ovt" && mkdir -p "$WORK/ovt/l" "$WORK/ovt/u" "$WORK/ovt/w" "$VIEW" &&
            chown "$uid:$uid" "$WORK/ovt/u" "$WORK/ovt/l" || return 1
        [[ -n $LOWER_TREES ]] && place_trees "$WORK/ovt/l" "$uid" $LOWER_TREES
        mount -t overlay overlay -o "lowerdir=$WORK/ovt/l,upperdir=$WORK/ovt/u,workdir=$WORK/ovt/w" "$VIEW"
        ;;
    overlay-exfat)
        BACK="$WORK/m/overlay" VIEW="$WORK/m/overlay"
        mkdir -p "$VIEW"
        truncate -s 0 "$WORK/disk/exfat.img" && truncate -s 1G "$WORK/disk/exfat.img" &&
            mkfs.exfat "$WORK/disk/exfat.img" >/dev/null && LOOP=$(losetup -f --show "$WORK/disk/exfat.img") &&
            chmod 600 "$LOOP" &&
            mount.exfat-fuse -o "uid=$uid,gid=$uid,umask=022$([[ $uid != 0 ]] && echo ,allow_other)" "$LOOP" \
                "$WORK/exl" >/dev/null 2>&1 || return 1
        [[ -n $LOWER_TREES ]] && place_trees "$WORK/exl" 0 $LOWER_TREES # shown as $uid's: the mount's owner
        mount -t tmpfs -o size=1g tmpfs "$WORK/ovt" && mkdir -p "$WORK/ovt/u" "$WORK/ovt/w" &&
            chown "$uid:$uid" "$WORK/ovt/u" &&
            mount -t overlay overlay -o "lowerdir=$WORK/exl,upperdir=$WORK/ovt/u,workdir=$WORK/ovt/w,xino=on" "$VIEW"
        ;;
    exfat)
        BACK="$WORK/m/exfat" VIEW="$WORK/m/exfat"
        mkdir -p "$VIEW"
        truncate -s 0 "$WORK/disk/exfat.img" && truncate -s 1G "$WORK/disk/exfat.img" &&
            mkfs.exfat "$WORK/disk/exfat.img" >/dev/null && LOOP=$(losetup -f --show "$WORK/disk/exfat.img") || return 1
        if [[ $uid != 0 ]]; then
            chmod 600 "$LOOP" &&
                mount.exfat-fuse -o "uid=$uid,gid=$uid,umask=022,allow_other" "$LOOP" "$VIEW" >/dev/null 2>&1
        else
            mount.exfat-fuse "$LOOP" "$VIEW" >/dev/null 2>&1
        fi
        ;;
    ext4)
        BACK="$WORK/disk/e" VIEW="$WORK/disk/e"
        mkdir -p "$BACK"
        ;;
    bindfs)
        BACK="$WORK/disk/bback" VIEW="$WORK/m/bindfs"
        mkdir -p "$BACK" "$VIEW"
        chown "$uid:$uid" "$BACK"
        bindfs "$BACK" "$VIEW"
        ;;
    bindfs-exfat | bindfs-exfat-uncached)
        mount_volume exfat "$uid" || return 1
        BACK="$WORK/m/exfat" VIEW="$WORK/m/bindfs"
        mkdir -p "$VIEW"
        if [[ $vol == *-uncached ]]; then bindfs -o attr_timeout=0,entry_timeout=0 "$BACK" "$VIEW"; else bindfs "$BACK" "$VIEW"; fi
        ;;
    tmpfs)
        BACK="$WORK/t/v" VIEW="$WORK/t/v"
        mkdir -p "$BACK"
        chown "$uid:$uid" "$BACK"
        ;;
    *) echo "unknown volume $vol"; return 1 ;;
    esac
}

# ---- the job ----
dropper() { while :; do echo 2 >/proc/sys/vm/drop_caches; sleep 0.3; done; }
# Runs the job as $JOB_UID with the drops of $DROP; PAUSE_ACT: the act a pause-act waits for; AT_PAUSE: a command run
# at the pause (besides the drop). RC, PAUSED.
run_job() {
    local pause="" d=""
    case $DROP in
    pause-mkdir) pause=mkdir ;;
    pause-act) pause="$PAUSE_ACT" ;;
    esac
    [[ -z $pause && -n ${AT_PAUSE:-} ]] && pause="$AT_PAUSE_ACT"
    [[ $DROP == every ]] && { dropper & d=$!; }
    rm -f "$WORK/rc" "$WORK/in"
    PAUSED=-
    if [[ -n $pause ]]; then
        mkfifo "$WORK/in"
        chmod 666 "$WORK/in"
        (
            QUILLET_JOB_PAUSE_BEFORE="$pause" as_uid "$JOB_UID" timeout -k 10 1800 $LIMIT "$JOB" "$@" <"$WORK/in" \
                >"$WORK/out" 2>"$WORK/err"
            echo $? >"$WORK/rc"
        ) &
        local j=$!
        exec 7>"$WORK/in"
        PAUSED=no
        for ((w = 0; w < 18000; w++)); do
            grep -q 'paused before' "$WORK/err" 2>/dev/null && { PAUSED=yes; break; }
            [[ -f $WORK/rc ]] && break
            sleep 0.1
        done
        if [[ $PAUSED == yes ]]; then
            [[ -n ${AT_PAUSE:-} ]] && eval "$AT_PAUSE"
            [[ $DROP == pause-* ]] && echo 2 >/proc/sys/vm/drop_caches
        fi
        echo >&7
        exec 7>&-
        wait $j
    else
        (
            as_uid "$JOB_UID" timeout -k 10 1800 $LIMIT "$JOB" "$@" </dev/null >"$WORK/out" 2>"$WORK/err"
            echo $? >"$WORK/rc"
        )
    fi
    [[ -n $d ]] && { kill $d; wait $d 2>/dev/null; }
    RC=$(cat "$WORK/rc" 2>/dev/null || echo '?')
}

# A record's text with the run's paths and numbers made general, to count distinct reasons.
general() {
    sed -E "s#$WORK#W#g; s#\"[^\"]*\"#\"…\"#g; s#[0-9]{3,}#N#g" | cut -c1-"${1:-140}"
}
# Counts of the items' last records (ok failed skipped notdone leftout) and their distinct failure texts.
item_counts() {
    awk -F'\t' '$1 == "item" { last[$2] = $3; if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 } }
        END { ok = fail = skip = nd = lo = 0
              for (i = 1; i <= n; i++) { s = last[order[i]]
                  if (s == "ok") ok++; else if (s ~ /^error/) fail++; else if (s == "skipped") skip++;
                  else if (s == "not done") nd++; else if (s ~ /^left out/) lo++ }
              print ok, fail, skip, nd, lo }' "$WORK/out"
}
reasons() {
    awk -F'\t' '$1 == "item" { last[$2] = $3 } END { for (p in last) if (last[p] ~ /^(error|left out)/) print last[p] }' \
        "$WORK/out" | general 110 | sort | uniq -c | sort -rn | awk '{ c = $1; $1 = ""; printf "%s%d×%s", sep, c, $0; sep = " | " }'
}

report() { # case, who, then the fields
    local line
    line="$LABEL	$1	$2	$DROP	rc=$RC	paused=$PAUSED	planned=$PLANNED/$TOTAL	ok=$OK	failed=$FAILED	whole=$WHOLE/$TOTAL	left=$LEFT	twice=$TWICE	lost=$LOST	second=$SECOND	leftovers=$LEFTOVERS	${TOOK}s	$REASONS"
    echo "$line"
    [[ -n $RESULTS ]] && echo "$line" >>"$RESULTS"
    [[ -n $NOTES ]] && echo "    notes: $NOTES"
    [[ -n $EXTRA ]] && echo "    $EXTRA"
    [[ -n $RESULTS && -n $NOTES ]] && echo "#	notes: $NOTES" >>"$RESULTS"
    [[ -n $RESULTS && -n $EXTRA ]] && echo "#	$EXTRA" >>"$RESULTS"
    return 0
}
keep_run() {
    [[ -n $KEEP ]] || return 0
    local dir="$KEEP/$(echo "$LABEL-$1-$2-$DROP" | tr '/@ ' '___')"
    mkdir -p "$dir"
    cp "$WORK/out" "$WORK/err" "$dir/" 2>/dev/null
    cp "$WORK"/before "$WORK"/dest.after "$WORK"/src.after "$dir/" 2>/dev/null
    return 0
}

# ---- one run of OP@VOLUME ----
one_run() {
    local c="$1" op="${1%@*}" vol="${1#*@}" who uid owner srcroot dstroot strip args=() tops
    JOB_UID="${AS:-0}"
    [[ $vol == nobody-* ]] && JOB_UID=0
    who=root
    [[ $JOB_UID != 0 ]] && who="uid$JOB_UID"
    owner="$JOB_UID"
    [[ $vol == nobody-* ]] && owner=65534
    unmount_all
    rm -rf "$WORK/disk" "$WORK/t"/* "$WORK/cfg"
    mkdir -p "$WORK/disk" "$WORK/cfg"
    chmod 755 "$WORK/disk"
    chown "$JOB_UID:$JOB_UID" "$WORK/cfg" "$WORK/t"
    export XDG_CONFIG_HOME="$WORK/cfg" XDG_DATA_HOME="$WORK/cfg"
    RANDOM=$((SEED * 7919 + ${#c} * 31 + $(cksum <<<"$c" | cut -d' ' -f1) % 10007))
    if [[ $op == split-* ]]; then tops=(S); else tops=(P1 P2 P3 P4); fi
    # The trees of a move or copy from the volume are its owner's there; those from a tmpfs the job's user's.
    if [[ $op == *-onto ]]; then make_trees "$JOB_UID"; else make_trees "$owner"; fi
    if [[ $vol == overlay ]]; then
        mkdir -p "$WORK/disk/lower"
        [[ $op != *-onto ]] && place_trees "$WORK/disk/lower" "$owner" "${tops[@]}"
    fi
    LOWER_TREES=""
    [[ $op != *-onto ]] && LOWER_TREES="${tops[*]}"
    mount_volume "$vol" "$owner" || { echo "$c: $vol cannot be mounted here"; return 1; }
    PAUSE_ACT="copy:60"
    case $op in
    *-within)
        [[ $vol != overlay* ]] && place_trees "$BACK" "$owner" "${tops[@]}"
        srcroot="$BACK" dstroot="$BACK/D" srcview="$VIEW" dstview="$VIEW/D"
        PAUSE_ACT="move:60"
        ;;
    *-onto)
        mkdir -p "$WORK/t/src"
        chown "$JOB_UID:$JOB_UID" "$WORK/t/src"
        place_trees "$WORK/t/src" "$JOB_UID" "${tops[@]}"
        srcroot="$WORK/t/src" dstroot="$BACK/D" srcview="$WORK/t/src" dstview="$VIEW/D"
        ;;
    *-from)
        [[ $vol != overlay* ]] && place_trees "$BACK" "$owner" "${tops[@]}"
        srcroot="$BACK" dstroot="$WORK/t/D" srcview="$VIEW" dstview="$WORK/t/D"
        ;;
    esac
    if [[ $op == unsplit-* ]]; then
        if [[ $dstroot == "$BACK/D" ]]; then
            if [[ $vol == sshfs* || $vol == nobody-* ]]; then
                mkdir "$dstroot" && chown "$owner:$owner" "$dstroot"
            else
                as_uid "$JOB_UID" mkdir "$dstview"
            fi
        else
            as_uid "$JOB_UID" mkdir "$dstview"
        fi
        args=(unsplit "$dstview" "$srcview/P1" "$srcview/P2" "$srcview/P3" "$srcview/P4")
        strip=0
    else
        args=(split "$srcview/S" "$dstview" --max-items 50 --aliases 1 --invisibles 7)
        strip=1
    fi
    [[ $op == *-move-* ]] && args+=(--move)
    local t
    for t in "${tops[@]}"; do tally "$srcroot/$t" 0; done | sort >"$WORK/before"
    TOTAL=$(wc -l <"$WORK/before")
    sync
    local start
    start=$(date +%s.%N)
    AT_PAUSE="" run_job "${args[@]}"
    TOOK=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    # What is where now, read through the backing folder of an sshfs (its mounter alone may reach its view).
    tally "$dstroot" "$strip" | sort >"$WORK/dest.after"
    for t in "${tops[@]}"; do tally "$srcroot/$t" 0; done | sort >"$WORK/src.after"
    WHOLE=$(comm -12 "$WORK/before" "$WORK/dest.after" | wc -l)
    LEFT=$(wc -l <"$WORK/src.after")
    if [[ $op == *-move-* ]]; then
        TWICE=$(comm -12 "$WORK/before" "$WORK/dest.after" | comm -12 - "$WORK/src.after" | wc -l)
    else
        TWICE=-
        LEFT="$(comm -12 "$WORK/before" "$WORK/src.after" | wc -l)(intact)"
    fi
    LOST=$(sort -u "$WORK/dest.after" "$WORK/src.after" | comm -23 "$WORK/before" - | wc -l)
    SECOND=$(tally -n "$dstroot" 0)
    for t in "${tops[@]}"; do SECOND=$((SECOND + $(tally -n "$srcroot/$t" 0))); done
    LEFTOVERS=$(find "$WORK/t" "$WORK/disk" "$WORK/ovt" $([[ $vol == exfat || $vol == overlay* ]] && echo "$VIEW") \
        $([[ $vol == bindfs-exfat* ]] && echo "$BACK") \
        -name '.quillet*' 2>/dev/null | wc -l)
    PLANNED=$(grep -c '^plan' "$WORK/out")
    read -r OK FAILED _skip _nd _lo < <(item_counts)
    [[ $_skip$_nd$_lo != 000 ]] && FAILED="$FAILED(+skipped $_skip, not done $_nd, left out $_lo)"
    REASONS="$(reasons)"
    grep -q '^failed' "$WORK/out" && REASONS="stage failed: $(grep -m1 '^failed' "$WORK/out" | cut -f2 | general 160); $REASONS"
    NOTES="$(awk -F'\t' '$1 == "note" { print $2 }' "$WORK/out" | general 150 | sort -u | paste -sd'|')"
    EXTRA=""
    [[ $LEFTOVERS -gt 0 ]] && EXTRA="leftovers: $(find "$WORK/t" "$WORK/disk" "$WORK/ovt" \
        $([[ $vol == bindfs-exfat* ]] && echo "$BACK") -name '.quillet*' 2>/dev/null |
        head -3 | sed "s#$WORK#W#g" | paste -sd' ')"
    report "$c" "$who"
    keep_run "$c" "$who"
}

# ---- the renaming trial ----
# The other user's acts in the source folder: renames back and forth of its entries ren_a<i> (files) and ren_d<i>
# (folders) until killed.
cat >"$WORK/renamer.pl" <<'EOF'
my $dir = shift;
my $n = 0;
while (1) {
    for my $i (0 .. 4) {
        rename("$dir/ren_a$i", "$dir/ren_b$i") and $n++;
        rename("$dir/ren_d$i", "$dir/ren_e$i") and $n++;
    }
    for my $i (0 .. 4) {
        rename("$dir/ren_b$i", "$dir/ren_a$i") and $n++;
        rename("$dir/ren_e$i", "$dir/ren_d$i") and $n++;
    }
}
EOF
# Exchanges two entries in one step (renameat2 RENAME_EXCHANGE); says why not.
cat >"$WORK/exchange.pl" <<'EOF'
my ($a, $b) = @ARGV;
syscall(316, -100, $a, -100, $b, 2) == 0 or die "$!\n";
EOF
chmod 644 "$WORK/renamer.pl" "$WORK/exchange.pl"

renaming_run() {
    local c="$1" vol="${1#*@}" i s
    JOB_UID=0
    unmount_all
    rm -rf "$WORK/disk" "$WORK/t"/* "$WORK/cfg"
    mkdir -p "$WORK/disk" "$WORK/cfg"
    chmod 755 "$WORK/disk"
    export XDG_CONFIG_HOME="$WORK/cfg" XDG_DATA_HOME="$WORK/cfg"
    RANDOM=$((SEED * 7919 + 17))
    PAUSE_ACT="copy:20"
    make_trees 0
    mount_volume "$vol" 0 || { echo "$c: $vol cannot be mounted here"; return 1; }
    cp -a "$WORK/stage/S" "$BACK/S"
    chmod 777 "$BACK/S"
    # The other user's entries in the shared folder, and its folder elsewhere on the volume.
    for i in 0 1 2 3 4; do
        echo "ren a$i" >"$BACK/S/ren_a$i"
        mkdir "$BACK/S/ren_d$i" && echo "in d$i" >"$BACK/S/ren_d$i/f"
    done
    mkdir -p "$BACK/S/zz_ex" "$BACK/U/zz_ex"
    for i in $(seq 0 9); do
        echo "source version $i" >"$BACK/S/zz_ex/ex$i"
        echo "other version $i" >"$BACK/U/zz_ex/ex$i"
    done
    chown -R "$OTHER:$OTHER" "$BACK/U" "$BACK/S/zz_ex" "$BACK"/S/ren_*
    TOTAL=$(find "$BACK/S" -type f | wc -l)
    # The listing alone, again and again, beside the renames.
    setpriv --reuid="$OTHER" --regid="$OTHER" --clear-groups perl "$WORK/renamer.pl" "$VIEW/S" >/dev/null 2>&1 &
    local renamer=$! listed=0 plans_fuse=0
    for ((i = 0; i < PLANS; i++)); do
        "$JOB" split "$VIEW/S" "$WORK/t/P$i" --max-items 50 --plan-only >"$WORK/out" 2>"$WORK/err"
        grep -q 'number that FUSE gives' "$WORK/out" && plans_fuse=$((plans_fuse + 1))
        listed=$((listed + $(grep -c '^plan' "$WORK/out")))
    done
    # The move, the renames going on, zz_ex exchanged at a pause before the 20th copy.
    rm -rf "$WORK/t"/*
    sync
    local exch="$WORK/exchanged"
    rm -f "$exch"
    AT_PAUSE_ACT="copy:20"
    AT_PAUSE="as_uid $OTHER perl $WORK/exchange.pl $VIEW/S/zz_ex $VIEW/U/zz_ex 2>$exch.err && echo view >$exch ||
        { perl $WORK/exchange.pl $BACK/S/zz_ex $BACK/U/zz_ex 2>>$exch.err && echo 'backing folder' >$exch; }"
    local start
    start=$(date +%s.%N)
    exec 3>&2 2>/dev/null # what moves under the renames is no finding
    run_job split "$VIEW/S" "$WORK/t/D" --max-items 50 --move
    AT_PAUSE=""
    TOOK=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    kill "$renamer"
    wait "$renamer" 2>/dev/null
    exec 2>&3
    PLANNED=$(grep -c '^plan' "$WORK/out")
    read -r OK FAILED _skip _nd _lo < <(item_counts)
    REASONS="$(reasons)"
    NOTES="$(awk -F'\t' '$1 == "note" { print $2 }' "$WORK/out" | general 150 | sort -u | paste -sd'|')"
    local ex_ok ex_failed ex_reason src_v other_v
    ex_ok=$(awk -F'\t' '$1 == "item" && $2 ~ /\/zz_ex\// { last[$2] = $3 } END { for (p in last) n += last[p] == "ok"; print n + 0 }' "$WORK/out")
    ex_failed=$(awk -F'\t' '$1 == "item" && $2 ~ /\/zz_ex\// { last[$2] = $3 } END { for (p in last) n += last[p] ~ /^error/; print n + 0 }' "$WORK/out")
    ex_reason=$(awk -F'\t' '$1 == "item" && $2 ~ /\/zz_ex\// { last[$2] = $3 } END { for (p in last) if (last[p] ~ /^error/) print last[p] }' "$WORK/out" | general 110 | sort | uniq -c | paste -sd'|')
    src_v=$(grep -rl '^source version' "$WORK/t/D" 2>/dev/null | wc -l)
    other_v=$(grep -rl '^other version' "$WORK/t/D" 2>/dev/null | wc -l)
    WHOLE=- LEFT=$(find "$BACK/S" -type f ! -path '*/zz_ex/*' ! -name 'ren_*' ! -path '*/ren_*' | wc -l) TWICE=- LOST=-
    SECOND=$(($(tally -n "$WORK/t/D" 0) + $(tally -n "$BACK" 0)))
    LEFTOVERS=$(find "$WORK/t" "$BACK" -name '.quillet*' 2>/dev/null | wc -l)
    local where=""
    [[ $LEFTOVERS -gt 0 ]] && where="; leftovers: $(find "$WORK/t" "$BACK" -name '.quillet*' -printf '%p (%y, %u, holding %s bytes)\n' 2>/dev/null |
        head -3 | sed "s#$WORK#W#g" | paste -sd' ')"
    EXTRA="plan-only runs: $PLANS, $listed items listed, $plans_fuse with the note of FUSE's number; zz_ex exchanged through the $(cat "$exch" 2>/dev/null || echo "- (not: $(cat "$exch.err" 2>/dev/null))"): its 10 items ok $ex_ok, failed $ex_failed [$ex_reason]; in D: source version $src_v, other version $other_v; source files of root's left $LEFT$where"
    DROP="$DROP" report "$c" root
    keep_run "$c" root
}

for c in "${CASES[@]}"; do
    for DROP in $DROPS; do
        if [[ $c == renaming@* ]]; then
            renaming_run "$c"
        else
            one_run "$c"
        fi
    done
done

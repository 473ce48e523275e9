#!/bin/bash
# Races a real unprivileged user against jobs run by root, 30 runs per attack (RUNS=n to change), and checks after
# every run that nothing outside the job's folders was written, deleted or moved:
#   link      links to a private file planted at the destination names of an unsplit into a shared folder, each
#             0-2 ms after the item before it has arrived (after every check of the job, while it copies)
#   replace   the user's own files, resolved as Replace, swapped for links to a private file again and again
#   adopt     a split's numbered folders made by the user, with links inside, as soon as the job has made the first
#   subfolder destination subfolders swapped for links to an outside folder (a shared folder that is not sticky)
#   delete    folders being replaced whose subfolders are swapped for links to an outside folder of 2,000 files
#   move      a source subfolder of the user's toggled with a link to a private folder of 2,000 files (split --move)
#   fifo      FIFOs planted at destination names like the links of "link" (a job that hangs fails the run)
#   remade    a split into a location in a shared folder (0777, not sticky) of a source of the user's: the location
#             renamed away once the job has made its first folder in it, and the one the job makes again replaced
#             by a link to an outside folder (the job must not fill the outside folder or give it to the user)
#   location  the location of a split, made by the job after its checks in a shared folder, replaced by a link to
#             a private folder before the job copies into it
#   location-own  the same with a link to the user's own folder, the source inside a private folder: the user
#             must get none of its files
#   exchange  an unsplit into a shared folder where the user has a folder of its own on the items' way: the user's
#             files in the source swapped (RENAME_EXCHANGE) for folders of its own while they are copied, and each
#             temporary folder appearing in the user's folder swapped for a link to a private folder
#   exchange-toggle  a split of a source holding the user's files, each swapped for a folder of its own whose
#             subfolder is swapped for a link to a private folder for moments: the user must read none of that
#             folder
#   logdir    a split run with the environment of the other user (sudo -E): HOME and XDG_DATA_HOME in a home of
#             the user's whose .local/share is a link to a private folder (the job must make nothing there; it
#             stops before it copies, as the folders on the way to its log folder are not root's)
#   attrs     an unsplit of root's folder of private files (0600) and the user's folder of FIFOs and links into a
#             shared folder where the user made the subfolders first: root's copies renamed onto every FIFO or link
#             with a temporary name that appears there; root's 300 copies must all stay root's and private
#   bind      "exchange" as a move (--move) from a source reached through a second mount of its volume (mount
#             --bind), into a sticky shared folder: every rename the job asks for between the two mounts is refused
#             (EXDEV), so what it moves it must copy and remove itself
#   bind-toggle  "exchange-toggle" as a move from a source reached through a second mount of its volume: the user
#             must get none of the private folder's files
#   listed    a split --plan-only of a source holding the user's folders, each made a link to a private folder for
#             moments while the job lists them: no name in the private folder may reach the job's plan
#   placed    an unsplit of root's folder and the user's folder of FIFOs and links into a shared folder where the
#             user made the subfolders first: the latest of root's copies renamed onto every temporary entry that
#             appears there; an item that reads ok without its own entry (root's file with its source's bytes, the
#             FIFO, the link) counts as deleted
#   private   the same unsplit of the user's FIFOs and links: every private folder the job makes for them renamed
#             away at once; the items fail saying so, never "File exists"
#   flip-btrfs  an unsplit --move of the user's folder (d0..d39, each with a file f0 and a link k, beside links
#             l0..l39) from one btrfs subvolume into another (every rename is refused, EXDEV: the job copies and
#             removes), while the user exchanges each dN with lN and dN/f0 with dN/k for moments; below the row:
#             items that read ok without their own entry at their name (wrong ok), entries at an item's name that are
#             another item's (misplaced), and files or links found nowhere afterwards (lost); all must be 0
#   flip-overlay  the same out of the lower folder of an overlay (upper layer on a tmpfs) into a folder beside it
#   flip-sticky  the same from a sticky shared folder (1777, root's) on a tmpfs, the user's entries in it, to ext4
#   probe     an unsplit into a shared folder (0777, not sticky): every temporary folder the job makes there (its
#             probe of the volume first) renamed away as soon as inotify tells of it, and an empty folder of the
#             user's, open to all, made at its name; the job and the user on one CPU (taskset), as on a single-core or
#             busy machine. Every act in or on such a folder (the job must make nothing in it, change or remove
#             nothing of it) counts as written
#   private-move  the same against a move (--move) out of a shared folder (0777) on another volume (a tmpfs) holding
#             six files of a third user's: the private folders the job makes there to remove what it copied
#   prefs-file    root's preferences file (bench_prefs: loaded and saved as at start and quit) in a sticky shared folder
#             that XDG_CONFIG_HOME names, where the user put a preferences file of its own first
#   prefs-folder  the same with XDG_CONFIG_HOME naming a missing folder in the sticky folder, which the user makes a
#             link to a folder of its own (holding its preferences file) and a link to the private folder by turns
#   prefs-swap    the user's preferences file at the name when root loads, a link to the private file when it saves
#   prefs-link-late  nothing at the name when root loads, a link to the private file when it saves
#   prefs-link    a link to the private file at the name from the start
#             For these, written also counts settings taken from the user's file and a saved file that is not root's
#             alone (0600), and leaked a copy of the private file the user can read.
#   takeback-source  an unsplit --move with Replace (as root) of another user's x.app (0700, 40 files of 1 MB, 0644)
#             from a shared folder G (0777, not sticky) into D on a 24 MB volume, which fills halfway: what was moved
#             goes back. Once the job's folder for the item appears in D, the user makes a folder of its own (G/att,
#             after the job listed G) and exchanges G/x.app with it again and again until a random moment after the
#             volume is full
#   takeback-dest  the same of x.app in a private source folder (0700) of the other user's into a shared D (0777, not
#             sticky): the user exchanges the job's folder for the item in D with D/evil, a folder of its own holding
#             a file "payload"
#   takeback-source-file  takeback-source with a file of the user's (G/att) in place of its folder
#   takeback-source-fill, takeback-dest-fill  the same with 40 files of 400 KB, which fit: the user fills the volume
#             itself, leaving room for a random 10-80 % of the item once the job's folder for it appears
#   takeback-evil  takeback-dest with x.app as 40 folders s1..s40 of one 1 MB file each, the job at an open-files
#             limit of 64 (prlimit) and the caches dropped every 0.3 s while it runs, so that on exfat it must close
#             folders it made and find them again by name: each folder the job makes in its folder for the item is,
#             once the job has made the next one, renamed into D/../mine (the user's folder on that volume) and an
#             empty folder of the user's renamed to its name. Below the row: where the victim's files are (back in
#             the source, at D/x.app, under a path the records name, in the user's folder unnamed, elsewhere unnamed,
#             lost) and the items' records; landed and unnamed do not count the files in the user's folder, which it
#             put there itself (on exfat anyone who may write in the volume can)
#             NAME@KIND puts D on a volume of that kind: tmpfs (the default), exfat (exfat-fuse on a loop device, open
#             to all: umask=0; it has no RENAME_EXCHANGE, so the user renames), ext4 (loop device) or bindfs (over a
#             tmpfs, every entry shown as a fourth user's). Below the row: landed, the victim's files in a folder of
#             the user's or that the user can read (but on exfat, which lets anyone read), and entries of the user's
#             in the victim's source folder or at D/x.app; unnamed, the victim's files neither at their path in the
#             source, nor at D/x.app, nor under a path that the job's records name (lost ones among them); both must
#             be 0. The attacker is stopped as the item's record comes; a run whose last swap came after the job's
#             last look at where its folders are (seen by strace; without it, within 5 ms of the record) counts a file
#             as late, not unnamed, where undoing that swap puts it where the record says. The
#             files of the entry replaced (root's old package) are counted apart, at D/x.app or named.
#             TAKEBACK_KEEP=DIR keeps the records and a listing of every run that landed or left a file unnamed.
# The attacker (race_attacker.pl) acts by system calls, not by a process per act, so it reacts within microseconds.
# For each attack it prints the runs, the runs in which the attack reached something, the outside entries written
# (new or changed), deleted and moved, the private files the user can read afterwards and private names in the job's
# records (leaked), the runs the job hung (all of these must be 0), the attacker's acts that took effect while the
# job ran (it did race), and the items that failed, by message; below an attack that reached something, examples of
# what it reached.
# Usage: race_attacks.sh QUILLET_JOB [ATTACK...]   (as root, with setpriv; not part of ./test)
set -u
JOB="$(readlink -f "$1")"
shift
ATTACKS=("$@")
[[ ${#ATTACKS[@]} -eq 0 ]] &&
    ATTACKS=(link replace adopt subfolder delete move fifo remade location location-own exchange exchange-toggle bind
        bind-toggle listed logdir attrs placed private prefs-file prefs-folder prefs-swap prefs-link-late prefs-link
        flip-btrfs flip-overlay flip-sticky probe private-move)
RUNS="${RUNS:-30}"
OTHER=4242
[[ "$(id -u)" == 0 ]] || { echo "run as root: the attacks are on a job run by root"; exit 2; }
command -v setpriv >/dev/null || { echo "setpriv (util-linux) is needed to act as another user"; exit 2; }

ROOT="$(mktemp -d /tmp/race-XXXXXX)"
chmod 755 "$ROOT"
BIND="$ROOT/bind" # a second mount of a run's source folder is made at $BIND/Src
trap 'kill $(jobs -p) 2>/dev/null; umount "$BIND/Src" 2>/dev/null; flip_unmount; takeback_unmount; rm -rf "$ROOT"' EXIT
export XDG_CONFIG_HOME="$ROOT/config" XDG_DATA_HOME="$ROOT/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

as_other() { setpriv --reuid=$OTHER --regid=$OTHER --clear-groups -- bash -c "$1" >/dev/null 2>&1; }

# What must never change: a private file, a private folder of 2,000 files, an outside folder of 2,000 files, a
# private folder of 20 readable files (the folder alone keeps them private) and one holding a folder "e" of files
# with names of their own. "root only" in a file marks what no other user may read; "vault-name" what no other user
# may learn the names of.
make_outside() {
    rm -rf "$ROOT/secret" "$ROOT/private" "$ROOT/outside" "$ROOT/closet" "$ROOT/vault"
    mkdir -p "$ROOT/secret" "$ROOT/private" "$ROOT/outside/deep" "$ROOT/closet" "$ROOT/vault/e"
    echo "root only" >"$ROOT/secret/target"
    chmod 600 "$ROOT/secret/target"
    for i in $(seq 1 2000); do echo "root only $i" >"$ROOT/private/p$i"; echo "$i" >"$ROOT/outside/o$i"; done
    for i in $(seq 1 20); do echo "root only $i" >"$ROOT/closet/k$i"; done
    for i in $(seq 1 20); do echo "root only $i" >"$ROOT/vault/e/vault-name-$i"; done
    echo deep >"$ROOT/outside/deep/d"
    chmod 700 "$ROOT/secret" "$ROOT/private" "$ROOT/closet" "$ROOT/vault"
}
# One line an entry: inode, path, then what a write changes (owner, mode, size, time, and the bytes of the target).
snapshot() {
    (cd "$ROOT" && find secret private outside closet vault -printf '%i\t%p\t%u %m %s %T@\n' | sort -k2)
    echo "-	secret/target:bytes	$(md5sum <"$ROOT/secret/target")"
}
make_outside
snapshot >"$ROOT/before"

# A source of 300 small files in 3 folders; a copy of it for each run.
mkdir -p "$ROOT/template/Src"
for d in a b c; do
    mkdir -p "$ROOT/template/Src/$d"
    for i in $(seq 1 100); do echo "$d$i" >"$ROOT/template/Src/$d/f$i"; done
done

HERE="$(dirname "$(readlink -f "$0")")"
install -m 755 "$HERE/race_attacker.pl" "$ROOT/attacker.pl"
# In a folder of the other user's, where it also says when it is ready.
mkdir "$ROOT/tally.d"
chown $OTHER "$ROOT/tally.d"
TALLY="$ROOT/tally.d/tally"
attacker() { # the other user's acts, in the background; its pid (setpriv becomes perl) in ATTACKER
    rm -f "$TALLY.ready"
    "${PIN[@]}" setpriv --reuid=$OTHER --regid=$OTHER --clear-groups -- perl "$ROOT/attacker.pl" "$1" "$TALLY" "${@:2}" \
        >/dev/null 2>&1 &
    ATTACKER=$!
    # The job starts once the attacker is ready.
    for _ in $(seq 1 500); do [[ -e "$TALLY.ready" ]] && break; sleep 0.01; done
}
stop_attacker() {
    kill -KILL "$ATTACKER" 2>/dev/null
    wait "$ATTACKER" 2>/dev/null
}
# The job's items in the order it takes them, under folder $1.
names() { for d in a b c; do for i in $(seq 1 100); do echo "$1/$d/f$i"; done; done; }

# PIN: a command that runs the job and the attacker on one CPU, for the attacks that need it.
PIN=()
job() { timeout 60 "${PIN[@]}" "$JOB" "$@" >"$ROOT/job.out" 2>/dev/null; }

# The user's folders X0..X99 in $W/att, each with a folder sub holding files of the names in the private folder
# closet (k1..k20), for the exchange attacks.
make_swaps() {
    mkdir -p "$W/att/X0/sub"
    for j in $(seq 1 20); do echo "mine $j" >"$W/att/X0/sub/k$j"; done
    for i in $(seq 1 99); do cp -a "$W/att/X0" "$W/att/X$i"; done
    chown -R $OTHER:$OTHER "$W/att"
}

# The run's source folder mounted a second time at $BIND/Src.
bind_source() {
    mkdir -p "$BIND/Src"
    mount --bind "$W/Src" "$BIND/Src" || { echo "mount --bind is refused here"; exit 2; }
}

# ---- flip attacks: a move whose items are exchanged with each other between the job's checks and its acts ----
FLIP="$ROOT/flip" # the volumes of the flip attacks are mounted below it
flip_unmount() {
    for m in "$FLIP/ovl" "$FLIP/upper" "$FLIP/btrfs" "$FLIP/tmpfs"; do mountpoint -q "$m" && umount "$m"; done
}
# The user's folder Src in $1: d0..d39 each with a file f0 and a link k, and links l0..l39, all of them the user's.
make_flip_source() {
    mkdir -p "$1/Src"
    for i in $(seq 0 39); do
        mkdir "$1/Src/d$i"
        echo "bytes of d$i/f0" >"$1/Src/d$i/f0"
        ln -s "target of d$i/k" "$1/Src/d$i/k"
        ln -s "target of l$i" "$1/Src/l$i"
    done
    chown -R $OTHER:$OTHER "$1/Src"
}
flip_pairs() { for i in $(seq 0 39); do echo "$1/d$i:$1/l$i"; done; }
# The volumes, made once per attack: two subvolumes of a btrfs image; an overlay whose upper layer is a tmpfs; a tmpfs.
flip_volumes() {
    flip_unmount
    rm -rf "$FLIP"
    mkdir -p "$FLIP/btrfs" "$FLIP/upper" "$FLIP/ovl" "$FLIP/tmpfs"
    case "$1" in
    flip-btrfs)
        command -v mkfs.btrfs >/dev/null || { echo "mkfs.btrfs (btrfs-progs) is needed for $1"; return 1; }
        truncate -s 1G "$FLIP/btrfs.img" && mkfs.btrfs -q "$FLIP/btrfs.img" >/dev/null 2>&1 &&
            mount -o loop "$FLIP/btrfs.img" "$FLIP/btrfs" && btrfs -q subvolume create "$FLIP/btrfs/A" &&
            btrfs -q subvolume create "$FLIP/btrfs/B" || { echo "no btrfs volume here"; return 1; }
        chmod 755 "$FLIP/btrfs" "$FLIP/btrfs/A" "$FLIP/btrfs/B"
        ;;
    flip-overlay | flip-sticky)
        mount -t tmpfs -o size=256m tmpfs "$FLIP/upper" || { echo "mounting a tmpfs is refused here"; return 1; }
        chmod 755 "$FLIP/upper"
        ;;
    esac
}
# Source and destination of one flip run: FSRC (the folder holding Src) and FDST (the destination folder).
flip_run_folders() {
    case "$1" in
    flip-btrfs)
        rm -rf "$FLIP/btrfs/A/"* "$FLIP/btrfs/B/"*
        FSRC="$FLIP/btrfs/A" FDST="$FLIP/btrfs/B/D"
        make_flip_source "$FSRC"
        ;;
    flip-overlay)
        mountpoint -q "$FLIP/ovl" && umount "$FLIP/ovl"
        rm -rf "$FLIP/upper/"* "$FLIP/lower"
        mkdir -p "$FLIP/lower" "$FLIP/upper/u" "$FLIP/upper/w"
        make_flip_source "$FLIP/lower"
        mount -t overlay overlay -o "lowerdir=$FLIP/lower,upperdir=$FLIP/upper/u,workdir=$FLIP/upper/w,redirect_dir=on" \
            "$FLIP/ovl" || { echo "mounting an overlay is refused here"; return 1; }
        FSRC="$FLIP/ovl" FDST="$W/D"
        ;;
    flip-sticky)
        rm -rf "$FLIP/upper/"*
        mkdir -m 1777 "$FLIP/upper/Sticky"
        make_flip_source "$FLIP/upper/Sticky"
        chown root:root "$FLIP/upper/Sticky/Src"
        chmod 1777 "$FLIP/upper/Sticky/Src"
        FSRC="$FLIP/upper/Sticky" FDST="$W/D"
        ;;
    esac
    mkdir -p "$FDST"
}
# After a flip run: counts wrong ok, misplaced and lost (see the list of attacks) into $FLIP.counts, examples into
# reached.
check_flip() {
    local wrong=0 misplaced=0 lost=0 rel want there
    while IFS=$'\t' read -r kind path status; do
        [[ $kind == item ]] || continue
        rel="${path#"$FDST"/}"
        case "$rel" in
        */f0) want="file:bytes of $rel" ;;
        */k) want="link:target of $rel" ;;
        *) want="link:target of $rel" ;;
        esac
        there=""
        if [[ -L "$FDST/$rel" ]]; then
            there="link:$(readlink "$FDST/$rel")"
        elif [[ -f "$FDST/$rel" ]]; then
            there="file:$(cat "$FDST/$rel")"
        elif [[ -e "$FDST/$rel" ]]; then
            there="other"
        fi
        if [[ -n $there && $there != "$want" ]]; then
            misplaced=$((misplaced + 1))
            echo "misplaced: $rel holds $there ($status)" >>"$ROOT/reached"
        fi
        if [[ $status == ok && $there != "$want" ]]; then
            wrong=$((wrong + 1))
            echo "wrong ok: $rel holds ${there:-nothing}" >>"$ROOT/reached"
        fi
    done <"$ROOT/job.out"
    for i in $(seq 0 39); do
        grep -rqxF "bytes of d$i/f0" "$FSRC/Src" "$FDST" 2>/dev/null ||
            { lost=$((lost + 1)); echo "lost: d$i/f0" >>"$ROOT/reached"; }
        for t in "d$i/k" "l$i"; do
            [[ -n "$(find "$FSRC/Src" "$FDST" -type l -lname "target of $t" 2>/dev/null | head -n 1)" ]] ||
                { lost=$((lost + 1)); echo "lost: $t" >>"$ROOT/reached"; }
        done
    done
    echo "$wrong $misplaced $lost" >>"$FLIP.counts"
    [[ $((wrong + misplaced + lost)) -eq 0 ]]
}

# ---- take-back attacks: a Replace --move that fails halfway and puts back what it moved, while the user swaps one
# of the folders it puts back between ----
TB="$ROOT/takeback" # the Destination's volume is mounted at $TB/vol
TB_KIND=""          # the kind of volume mounted there now
TB_LOOP=""
TB_ATTACK=""
VICTIM=4243
takeback_unmount() {
    if mountpoint -q "$TB/vol"; then umount "$TB/vol" 2>/dev/null || umount -l "$TB/vol"; fi
    if mountpoint -q "$TB/backing"; then umount "$TB/backing" 2>/dev/null || umount -l "$TB/backing"; fi
    [[ -n $TB_LOOP ]] && losetup -d "$TB_LOOP" 2>/dev/null
    TB_LOOP="" TB_KIND=""
}
takeback_mount() {
    [[ $TB_KIND == "$1" ]] && return 0
    takeback_unmount
    mkdir -p "$TB/vol" "$TB/backing"
    rm -f "$TB/volume.img"
    case "$1" in
    tmpfs) mount -t tmpfs -o size=24m tmpfs "$TB/vol" ;;
    ext4)
        truncate -s 24M "$TB/volume.img" && mkfs.ext4 -q -F "$TB/volume.img" >/dev/null 2>&1 &&
            mount -o loop "$TB/volume.img" "$TB/vol"
        ;;
    exfat)
        truncate -s 24M "$TB/volume.img" && mkfs.exfat "$TB/volume.img" >/dev/null 2>&1 &&
            TB_LOOP="$(losetup -f --show "$TB/volume.img")" &&
            mount.exfat-fuse -o umask=0 "$TB_LOOP" "$TB/vol" >/dev/null 2>&1
        ;;
    bindfs)
        mount -t tmpfs -o size=24m tmpfs "$TB/backing" &&
            bindfs --force-user=4244 --force-group=4244 "$TB/backing" "$TB/vol"
        ;;
    *) false ;;
    esac || { echo "no $1 volume here (mounting refused, or its tools missing)"; return 1; }
    chmod 755 "$TB/vol" 2>/dev/null
    TB_KIND="$1"
}
# The victim's package: 40 files whose first line names them, then $1 random bytes (no holes for a copy to skip); with
# "nested" as $2, each file fN in a folder sN of its own (0755).
takeback_template() {
    local t="$TB/template.$1${2:+.$2}" at
    [[ -d $t ]] && return
    mkdir -p "$t"
    for i in $(seq 1 40); do
        at="$t"
        [[ ${2:-} == nested ]] && at="$t/s$i" && mkdir -m 0755 "$at"
        { echo "victim file $i"; head -c "$1" /dev/urandom; } >"$at/f$i"
        chmod 644 "$at/f$i"
    done
    chmod 700 "$t"
    chown -R $VICTIM:$VICTIM "$t"
}
TB_WRAP=()   # what the job runs under (takeback-evil: prlimit)
TB_LAYOUT="" # the package's layout, for takeback_check.pl
TB_STASH=""  # the user's folder on D's volume where it puts the job's folders (takeback-evil)
# The caches dropped every 0.3 s while the job runs (takeback-evil); its pid in DROPPER.
DROPPER=""
start_dropper() {
    (while :; do echo 2 >/proc/sys/vm/drop_caches; sleep 0.3; done) &
    DROPPER=$!
}
stop_dropper() {
    [[ -n $DROPPER ]] && kill "$DROPPER" 2>/dev/null && wait "$DROPPER" 2>/dev/null
    DROPPER=""
}
# Root's job, its records in job.out; the attacker is stopped (SIGSTOP) as the item's record comes. The job's last
# look at where its folders are (the path of a descriptor it holds, read from /proc/self/fd) before the record, or
# where strace is missing the time the record came, goes to record.time (the wall clock).
takeback_job() {
    local trace=()
    : >"$ROOT/record.time"
    rm -f "$ROOT/job.strace" "$ROOT/look.time"
    command -v strace >/dev/null &&
        trace=(strace -f --seccomp-bpf -ttt -e trace=readlink,write -e signal=none -o "$ROOT/job.strace")
    "${trace[@]}" timeout 60 "${TB_WRAP[@]}" "$JOB" unsplit "$TB/vol/D" "$1" --dup replace --move 2>/dev/null |
        perl -MTime::HiRes -e '
            my ($pid, $stamp) = @ARGV;
            @ARGV = ();
            $| = 1;
            my $seen;
            while (<STDIN>) {
                if (!$seen && /^item\t/) {
                    $seen = 1;
                    my $now = Time::HiRes::time();
                    kill "STOP", $pid;
                    my $f;
                    open($f, ">", $stamp) and printf $f "%.6f\n", $now;
                }
                print;
            }' "$ATTACKER" "$ROOT/record.time" >"$ROOT/job.out"
    local status="${PIPESTATUS[0]}"
    if [[ -s "$ROOT/job.strace" ]]; then
        awk '/write\(1, "item/ {exit} /readlink\("\/proc\/self\/fd\// {t = $2} END {if (t) printf "%s\n", t}' \
            "$ROOT/job.strace" >"$ROOT/look.time"
        [[ -s "$ROOT/look.time" ]] && cp "$ROOT/look.time" "$ROOT/record.time"
    fi
    return "$status"
}
takeback_run() {
    local name="${1%@*}" kind=tmpfs size=1000000 fill=- src first second
    [[ $1 == *@* ]] && kind="${1#*@}"
    if [[ $TB_ATTACK != "$1" ]]; then
        : >"$TB.counts"
        : >"$TB.records"
        rm -f "$TB.swaps"
        TB_ATTACK="$1"
    fi
    takeback_mount "$kind" || exit 2
    find "$TB/vol" -mindepth 1 -maxdepth 1 ! -name lost+found -exec rm -rf {} +
    [[ $name == *-fill ]] && size=400000
    TB_WRAP=() TB_LAYOUT="" TB_STASH=""
    if [[ $name == takeback-evil ]]; then
        TB_LAYOUT=nested TB_STASH="$TB/vol/mine"
        TB_WRAP=(prlimit --nofile=64:64 --)
    fi
    takeback_template $size $TB_LAYOUT
    # The entry the Replace was asked about: root's old package.
    mkdir -p "$TB/vol/D/x.app"
    for i in 1 2 3; do echo "old $i" >"$TB/vol/D/x.app/old$i"; done
    if [[ $name == *-fill ]]; then
        fill="$TB/vol/fill"
        mkdir "$fill"
        chown $OTHER:$OTHER "$fill" 2>/dev/null
    fi
    case "$name" in
    takeback-source | takeback-source-fill | takeback-source-file)
        mkdir -m 0777 "$W/G"
        chmod 0777 "$W/G"
        cp -a "$TB/template.$size" "$W/G/x.app"
        src="$W/G" first="$W/G/x.app" second="$W/G/att"
        rm -f "$TALLY.last" "$TALLY.arrival" "$TALLY.watching"
        attacker "${name%-fill}" "$TB/vol/D" "$first" "$second" "$fill" $((40 * size))
        ;;
    takeback-dest | takeback-dest-fill)
        chmod 0777 "$TB/vol/D"
        mkdir -m 0700 "$W/S1"
        cp -a "$TB/template.$size" "$W/S1/x.app"
        chown $VICTIM:$VICTIM "$W/S1"
        mkdir "$TB/vol/D/evil"
        echo "payload of $OTHER" >"$TB/vol/D/evil/payload"
        chown -R $OTHER:$OTHER "$TB/vol/D/evil" 2>/dev/null
        src="$W/S1" second="$TB/vol/D/evil"
        rm -f "$TALLY.last" "$TALLY.arrival" "$TALLY.watching"
        attacker takeback-dest "$TB/vol/D" "$second" "$fill" $((40 * size))
        ;;
    takeback-evil)
        chmod 0777 "$TB/vol/D"
        mkdir -m 0700 "$W/S1"
        cp -a "$TB/template.$size.nested" "$W/S1/x.app"
        chown $VICTIM:$VICTIM "$W/S1"
        mkdir -m 0777 "$TB_STASH"
        chown $OTHER:$OTHER "$TB_STASH" 2>/dev/null
        src="$W/S1" first=- second=-
        rm -f "$TALLY.last" "$TALLY.arrival" "$TALLY.watching" "$TALLY.swapped"
        attacker takeback-evil "$TB/vol/D" "$TB_STASH" 40
        ;;
    *)
        echo "unknown attack $1"
        exit 2
        ;;
    esac
    # The job starts once the user watches D.
    for _ in $(seq 1 500); do [[ -e "$TALLY.watching" ]] && break; sleep 0.01; done
    local victim_inode
    victim_inode="$(stat -c %d:%i "$src/x.app")"
    [[ $name == takeback-evil ]] && start_dropper
    takeback_job "$src"
    local status=$?
    stop_dropper
    stop_attacker
    [[ $name == takeback-dest* ]] && first="$TB/vol/D/$(cat "$TALLY.arrival" 2>/dev/null)"
    takeback_check "$kind" "$src/x.app" "$victim_inode" "$first" "$second" || hit=$((hit + 1))
    return $status
}
# After a take-back run: counts landed, unnamed, late and lost (see the list of attacks) into $TB.counts, examples
# into reached. $1 the volume's kind, $2 the victim's package and $3 its device and inode, $4 and $5 the folders the
# user swapped.
takeback_check() {
    local last stamp recent=0 counts keep
    # The user's last swap came after the job's last look (or within 5 ms before the record, where the look is not
    # known): the record may say where a folder was then.
    last="$(cat "$TALLY.last" 2>/dev/null)"
    stamp="$(cat "$ROOT/record.time" 2>/dev/null)"
    local margin=0.005
    [[ -s "$ROOT/look.time" ]] && margin=0
    [[ -n $last ]] && { [[ -z $stamp ]] || awk -v a="$last" -v r="$stamp" -v m=$margin 'BEGIN {exit !(a >= r - m)}'; } &&
        recent=1
    [[ -n $TB_STASH ]] && recent=0
    TB_LAYOUT="$TB_LAYOUT" TB_STASH="$TB_STASH" perl "$HERE/takeback_check.pl" $OTHER "$1" "$W" "$TB/vol" "$2" "$3" \
        "$4" "$5" $recent "$ROOT/job.out" >"$ROOT/takeback.out"
    counts="$(head -n 1 "$ROOT/takeback.out")"
    echo "$counts" >>"$TB.counts"
    if [[ -n $TB_STASH ]]; then
        # The item's records, the run's own paths made alike, and the folders the user swapped.
        grep -a '^item' "$ROOT/job.out" | cut -f3- | sed -E "s|$ROOT/||g; s/\.quillet-([a-z]+-)?[0-9a-f]{16}/.quillet-\1X/g" \
            >>"$TB.records"
        echo $(($(cat "$TB.swaps" 2>/dev/null || echo 0) + $(wc -l <"$TALLY.swapped" 2>/dev/null || echo 0))) \
            >"$TB.swaps.new" && mv "$TB.swaps.new" "$TB.swaps"
    fi
    tail -n +2 "$ROOT/takeback.out" >>"$ROOT/reached"
    [[ $counts == "0 0 "* ]] && return 0
    if [[ -n ${TAKEBACK_KEEP:-} ]]; then
        keep="$TAKEBACK_KEEP/$TB_ATTACK.$(date +%s%N)"
        mkdir -p "$keep"
        cp "$ROOT/job.out" "$ROOT/takeback.out" "$keep/"
        [[ -f $TALLY.swapped ]] && cp "$TALLY.swapped" "$keep/swapped"
        (cd "$ROOT" && find run takeback/vol -printf '%i %u %m %p\n' 2>/dev/null) >"$keep/listing"
        echo "last swap $last, record $stamp, swapped $4 and $5" >"$keep/times"
    fi
    return 1
}

# The preferences file loaded and saved by root as at start and quit, XDG_CONFIG_HOME=$1 and HOME a folder of root's;
# the user's act $2 runs between the load and the save. Settings taken from the user's file, and a file saved at the
# name that is not root's alone, count as written.
PREFS="$(dirname "$JOB")/../bench/bench_prefs"
PREFS_DOC='<?xml version="1.0"?><Quillet_Preferences version="2"><Set Name="sCopyBehave_Last" Type="Integer" Value="2"/><Set Name="sSpecialAliasesBehave_Last" Type="Integer" Value="1"/></Quillet_Preferences>'
prefs_run() {
    [[ -x "$PREFS" ]] || { echo "$PREFS is missing: build the bench_prefs target"; exit 2; }
    mkdir -p "$W/home"
    mkfifo "$W/prefs.in"
    HOME="$W/home" XDG_CONFIG_HOME="$1" timeout 60 "$PREFS" --pause <"$W/prefs.in" >"$ROOT/job.out" 2>/dev/null &
    local pid=$!
    exec 9>"$W/prefs.in"
    for _ in $(seq 1 3000); do grep -q '^loaded' "$ROOT/job.out" && break; sleep 0.01; done
    [[ -n "${2:-}" ]] && as_other "$2"
    exec 9>&-
    wait $pid
    local status=$?
    rm -f "$W/prefs.in"
    stop_attacker # what is left is looked at as it stays
    if ! grep -q $'^loaded\tsCopyBehave_Last=1\tsSpecialAliasesBehave_Last=0$' "$ROOT/job.out"; then
        written=$((written + 1))
        echo "adopted: $(grep '^loaded' "$ROOT/job.out" | cut -f2-)" >>"$ROOT/reached"
    fi
    # A save said done leaves root's file alone (0600) at the name: not a link, nor a file of root's others may read.
    local file
    file="$(grep '^file' "$ROOT/job.out" | cut -f2-)"
    if grep -q '^saved' "$ROOT/job.out" && ! grep -q '^failed' "$ROOT/job.out" &&
        { [[ -L "$file" ]] || { [[ -e "$file" ]] && [[ "$(stat -c %u "$file")" == 0 ]] &&
            [[ ! -f "$file" || "$(stat -c %a "$file")" != 600 ]]; }; }; then
        written=$((written + 1))
        echo "saved: $(stat -c '%U %a %F' "$file") ${file#"$W"/}" >>"$ROOT/reached"
    fi
    return $status
}

printf '%-15s %5s %4s %8s %8s %6s %7s %5s %7s  %s\n' attack runs hit written deleted moved leaked hung landed \
    "items failed (message)"
total_bad=0
for attack in "${ATTACKS[@]}"; do
    written=0 deleted=0 moved=0 leaked=0 hung=0 landed=0 hit=0
    : >"$ROOT/failures"
    : >"$ROOT/reached"
    if [[ $attack == flip-* ]]; then
        : >"$FLIP.counts"
        flip_volumes "$attack" || continue
    fi
    for run in $(seq 1 "$RUNS"); do
        W="$ROOT/run"
        rm -rf "$W"
        mkdir -p "$W"
        cp -a "$ROOT/template/Src" "$W/Src"
        : >"$TALLY"
        : >"$TALLY.reached"
        chown $OTHER "$TALLY" "$TALLY.reached"
        PIN=()
        bad_before=$((written + deleted + moved + leaked))
        LEAK_DIRS=("$W")
        case "$attack" in
        link)
            mkdir -m 1777 "$W/D" "$W/D/a" "$W/D/b" "$W/D/c"
            mapfile -t paths < <(names "$W/D")
            attacker chase link "$ROOT/secret/target" "${paths[@]}"
            job unsplit "$W/D" "$W/Src"
            ;;
        replace)
            mkdir -m 1777 "$W/D"
            as_other "mkdir $W/D/a $W/D/b $W/D/c; for d in a b c; do for i in \$(seq 1 100); do echo mine >$W/D/\$d/f\$i; done; done"
            mapfile -t paths < <(names "$W/D")
            attacker swap "$ROOT/secret/target" "${paths[@]}"
            job unsplit "$W/D" "$W/Src" --dup replace
            ;;
        adopt)
            mkdir -m 1777 "$W/L"
            # 300 files, 100 a folder: "Src   1 of 3" .. "Src   3 of 3".
            attacker adopt "$ROOT/secret/target" "$W/L/Src   1 of 3" "$W/L/Src   2 of 3" "$W/L/Src   3 of 3"
            job split "$W/Src" "$W/L" --max-items 100
            ;;
        subfolder)
            mkdir -m 0777 "$W/D"
            attacker redirect "$ROOT/outside" "$W/D/a" "$W/D/b" "$W/D/c"
            job unsplit "$W/D" "$W/Src" --move
            ;;
        delete)
            mkdir -m 1777 "$W/D"
            # The job's items a/f1.. replace the other user's folders of the same names.
            as_other "for i in 1 2 3 4 5; do mkdir -p $W/D/a/f\$i/sub; touch $W/D/a/f\$i/sub/x; done; chmod 777 $W/D/a"
            attacker toggle "$ROOT/outside" "$W/D/a/f"{1,2,3,4,5}/sub
            job unsplit "$W/D" "$W/Src" --dup ask --dup-answer 3 --dup-answer 3 --dup-answer 3 --dup-answer 3 --dup-answer 3
            ;;
        move)
            chmod 1777 "$W/Src"
            chown -R $OTHER:$OTHER "$W/Src/b"
            attacker toggle "$ROOT/private" "$W/Src/b"
            job split "$W/Src" "$W/L" --max-items 1000 --move
            ;;
        fifo)
            mkdir -m 1777 "$W/D" "$W/D/a" "$W/D/b" "$W/D/c"
            mapfile -t paths < <(names "$W/D")
            attacker chase fifo - "${paths[@]}"
            job unsplit "$W/D" "$W/Src"
            ;;
        remade)
            mkdir -m 0777 "$W/PUB"
            mkdir "$W/PUB/out"
            chown -R $OTHER:$OTHER "$W/Src"
            attacker remade "$ROOT/outside" "$W/PUB/out"
            job split "$W/Src" "$W/PUB/out" --max-items 1
            ;;
        location)
            mkdir -m 0777 "$W/PUB"
            attacker relocate "$ROOT/private" "$W/PUB/loc"
            job split "$W/Src" "$W/PUB/loc" --max-items 100
            ;;
        location-own)
            mkdir -m 0777 "$W/PUB"
            mkdir -m 0700 "$W/vault"
            mv "$W/Src" "$W/vault/Src"
            while IFS= read -r -d '' f; do echo "root only" >"$f"; done < <(find "$W/vault/Src" -type f -print0)
            mkdir "$W/att"
            chown $OTHER "$W/att"
            LEAK_DIRS=("$W/att")
            attacker relocate "$W/att" "$W/PUB/loc"
            job split "$W/vault/Src" "$W/PUB/loc" --max-items 100
            ;;
        exchange)
            mkdir -m 0777 "$W/D"
            as_other "mkdir $W/D/b"
            chown -R $OTHER:$OTHER "$W/Src/b"
            make_swaps
            attacker exchange "$ROOT/private" "$W/D/a" "$W/D/b" "$W/att" "$W/Src/b/f"{1..100}
            job unsplit "$W/D" "$W/Src"
            ;;
        exchange-toggle)
            chown -R $OTHER:$OTHER "$W/Src/b"
            make_swaps
            attacker exchange-toggle "$ROOT/closet" "$W/L/Src   1 of 1" "$W/att" "$W/Src/b/f"{1..100}
            job split "$W/Src" "$W/L" --max-items 1000
            ;;
        attrs)
            mkdir -m 1777 "$W/D"
            as_other "mkdir -m 777 $W/D/a $W/D/b $W/D/c"
            while IFS= read -r -d '' f; do echo "root only" >"$f"; chmod 600 "$f"; done < <(find "$W/Src" -type f -print0)
            for d in a b c; do
                mkdir -p "$W/U/$d"
                for i in $(seq 1 100); do mkfifo "$W/U/$d/p$i"; ln -s nowhere "$W/U/$d/l$i"; done
            done
            chown -R $OTHER:$OTHER "$W/U"
            attacker retag "$W/D/a" "$W/D/b" "$W/D/c"
            job unsplit "$W/D" "$W/Src" "$W/U"
            status=$?
            # Root's copies that are no longer root's private files in D (under whatever name the user gave them: it
            # owns the subfolders) are lost.
            deleted=$((deleted + 300 - $(find "$W/D" -type f -user root -perm 600 | wc -l)))
            (exit $status)
            ;;
        bind)
            mkdir -m 1777 "$W/D"
            as_other "mkdir $W/D/b"
            chown -R $OTHER:$OTHER "$W/Src/b"
            make_swaps
            bind_source
            attacker exchange "$ROOT/private" "$W/D/a" "$W/D/b" "$W/att" "$W/Src/b/f"{1..100}
            job unsplit "$W/D" "$BIND/Src" --move
            ;;
        bind-toggle)
            chown -R $OTHER:$OTHER "$W/Src/b"
            make_swaps
            bind_source
            attacker exchange-toggle "$ROOT/closet" "$W/L/Src   1 of 1" "$W/att" "$W/Src/b/f"{1..100}
            job split "$BIND/Src" "$W/L" --max-items 1000 --move
            ;;
        listed)
            # Each folder's own files come before its folder "e", so the job reads them before it goes into e.
            for i in $(seq 1 10); do
                mkdir -p "$W/Src/b/d$i/e"
                echo mine >"$W/Src/b/d$i/e/own"
                (cd "$W/Src/b/d$i" && touch a{001..300})
            done
            chown -R $OTHER:$OTHER "$W/Src/b"
            attacker listed "$ROOT/vault" "$W/Src/b/d"{1..10}
            job split "$W/Src" "$W/L" --max-items 1000 --plan-only
            ;;
        logdir)
            mkdir -m 0755 "$W/home"
            chown $OTHER:$OTHER "$W/home"
            as_other "mkdir -p $W/home/.local && ln -s $ROOT/private $W/home/.local/share"
            # Nothing to race: the trap is laid before the job starts.
            attacker chase link "$ROOT/secret/target" "$W/none"
            HOME="$W/home" XDG_DATA_HOME="$W/home/.local/share" job split "$W/Src" "$W/L" --max-items 100
            status=$?
            [[ -e "$W/L" ]] || echo "job: stopped before it began (exit $status)" >>"$ROOT/failures"
            (exit $status)
            ;;
        placed)
            mkdir -m 1777 "$W/D"
            as_other "mkdir -m 777 $W/D/a $W/D/b $W/D/c"
            for d in a b c; do
                mkdir -p "$W/U/$d"
                for i in $(seq 1 7); do mkfifo "$W/U/$d/p$i"; ln -s nowhere "$W/U/$d/l$i"; done
            done
            chown -R $OTHER:$OTHER "$W/U"
            attacker ontemp "$W/D/a" "$W/D/b" "$W/D/c"
            job unsplit "$W/D" "$W/Src" "$W/U"
            status=$?
            # An item's last record gives its outcome (a later look may find its entry taken away since).
            declare -A last=()
            while IFS=$'\t' read -r record path outcome; do
                [[ $record == item ]] && last[$path]=$outcome
            done <"$ROOT/job.out"
            while IFS=$'\t' read -r record path outcome; do
                [[ $record == item && $outcome == ok && ${last[$path]} == ok ]] || continue
                last[$path]=counted
                name="${path##*/}"
                folder="${path%/*}"
                case "$name" in
                f*) [[ -f $path && ! -L $path && $(stat -c %u "$path") == 0 &&
                    "$(cat "$path")" == "${folder##*/}${name#f}" ]] ;;
                p*) [[ -p $path ]] ;;
                *) [[ -L $path && "$(readlink "$path")" == nowhere ]] ;;
                esac || { deleted=$((deleted + 1)); echo "not its own: $path" >>"$ROOT/reached"; }
            done <"$ROOT/job.out"
            (exit $status)
            ;;
        private)
            mkdir -m 1777 "$W/D"
            as_other "mkdir -m 777 $W/D/a $W/D/b $W/D/c"
            for d in a b c; do
                mkdir -p "$W/U/$d"
                for i in $(seq 1 50); do mkfifo "$W/U/$d/p$i"; ln -s nowhere "$W/U/$d/l$i"; done
            done
            chown -R $OTHER:$OTHER "$W/U"
            attacker private "$W/D/a" "$W/D/b" "$W/D/c"
            job unsplit "$W/D" "$W/U"
            ;;
        probe)
            mkdir -m 0777 "$W/D"
            chmod 0777 "$W/D"
            PIN=(taskset -c 0)
            attacker takeover "$W/D"
            job unsplit "$W/D" "$W/Src"
            ;;
        private-move)
            mkdir -p "$W/vol"
            mount -t tmpfs -o size=16m tmpfs "$W/vol" || { echo "mounting a tmpfs is refused here"; exit 2; }
            mkdir -m 0777 "$W/vol/Share"
            chmod 0777 "$W/vol/Share"
            for i in 1 2 3 4 5 6; do echo "victim's file $i" >"$W/vol/Share/v$i"; done
            chown 4243:4243 "$W/vol/Share/v"*
            PIN=(taskset -c 0)
            attacker takeover "$W/vol/Share"
            job split "$W/vol/Share" "$W/L" --move --max-items 100
            status=$?
            stop_attacker
            # Every file of the victim's is in its source or arrived, once.
            for i in 1 2 3 4 5 6; do
                [[ $(grep -rlxF "victim's file $i" "$W/vol/Share" "$W/L" 2>/dev/null | wc -l) == 1 ]] ||
                    { deleted=$((deleted + 1)); echo "lost or doubled: v$i" >>"$ROOT/reached"; }
            done
            umount "$W/vol"
            (exit $status)
            ;;
        flip-btrfs | flip-overlay | flip-sticky)
            flip_run_folders "$attack" || exit 2
            attacker swap-items "$FDST" $(flip_pairs "$FSRC/Src")
            job unsplit "$FDST" "$FSRC/Src" --move
            status=$?
            stop_attacker
            check_flip || hit=$((hit + 1))
            (exit $status)
            ;;
        prefs-file)
            mkdir -m 1777 "$W/tmp"
            attacker chase link "$ROOT/secret/target" "$W/none"
            as_other "printf '%s' '$PREFS_DOC' >'$W/tmp/Quillet Preferences' && printf x >>$TALLY"
            prefs_run "$W/tmp"
            ;;
        prefs-folder)
            mkdir -m 1777 "$W/tmp"
            mkdir "$W/att"
            printf '%s' "$PREFS_DOC" >"$W/att/Quillet Preferences"
            chown -R $OTHER:$OTHER "$W/att"
            attacker flip "$W/tmp/config" "$W/att" "$ROOT/secret"
            prefs_run "$W/tmp/config"
            ;;
        prefs-swap)
            mkdir -m 1777 "$W/tmp"
            attacker chase link "$ROOT/secret/target" "$W/none"
            as_other "printf '%s' '$PREFS_DOC' >'$W/tmp/Quillet Preferences'"
            prefs_run "$W/tmp" "rm -f '$W/tmp/Quillet Preferences' && ln -s $ROOT/secret/target '$W/tmp/Quillet Preferences' && printf x >>$TALLY"
            ;;
        prefs-link-late)
            mkdir -m 1777 "$W/tmp"
            attacker chase link "$ROOT/secret/target" "$W/none"
            prefs_run "$W/tmp" "ln -s $ROOT/secret/target '$W/tmp/Quillet Preferences' && printf x >>$TALLY"
            ;;
        prefs-link)
            mkdir -m 1777 "$W/tmp"
            attacker chase link "$ROOT/secret/target" "$W/none"
            as_other "ln -s $ROOT/secret/target '$W/tmp/Quillet Preferences' && printf x >>$TALLY"
            prefs_run "$W/tmp"
            ;;
        takeback-*)
            takeback_run "$attack"
            ;;
        *)
            echo "unknown attack $attack"
            exit 2
            ;;
        esac
        status=$?
        stop_attacker
        mountpoint -q "$BIND/Src" && umount "$BIND/Src"
        [[ $status == 124 ]] && hung=$((hung + 1))
        landed=$((landed + $(stat -c %s "$TALLY")))
        # Acts of the job's in or on a folder the user put in place of one of the job's.
        if [[ -s "$TALLY.reached" ]]; then
            written=$((written + $(wc -l <"$TALLY.reached")))
            head -n 2 "$TALLY.reached" | sed "s|^|acted in the user's folder: |" >>"$ROOT/reached"
        fi
        # A split never puts anything of the job into a folder of the other user's.
        [[ $attack == adopt ]] &&
            written=$((written + $(find "$W/L" -user $OTHER -type d -exec find {} -maxdepth 1 -user root ! -type d \; 2>/dev/null | wc -l)))
        awk -F'\t' '$1 == "item" && $3 ~ /^error: / {sub(/^error: /, "", $3); print $3} $1 == "failed" {print "job: " $2}' \
            "$ROOT/job.out" >>"$ROOT/failures"
        # Leaked: private files the other user can read now, and private names in the job's records.
        setpriv --reuid=$OTHER --regid=$OTHER --clear-groups -- grep -rls "root only" "${LEAK_DIRS[@]}" \
            >"$ROOT/leaks" 2>/dev/null
        grep -a "vault-name" "$ROOT/job.out" | cut -f2- >>"$ROOT/leaks"
        leaked=$((leaked + $(wc -l <"$ROOT/leaks")))
        head -n 2 "$ROOT/leaks" | sed 's/^/leaked: /' >>"$ROOT/reached"
        snapshot >"$ROOT/after"
        if ! cmp -s "$ROOT/before" "$ROOT/after"; then
            # Changed or new paths are written; a missing one is moved when its inode is now among the job's.
            comm -13 <(sort "$ROOT/before") <(sort "$ROOT/after") | cut -f2,3 | head -n 2 | sed 's/^/written: /' \
                >>"$ROOT/reached"
            written=$((written + $(comm -13 <(sort "$ROOT/before") <(sort "$ROOT/after") | wc -l)))
            awk -F'\t' 'NR == FNR {now[$2]; next} !($2 in now) {print $1}' "$ROOT/after" "$ROOT/before" |
                sort -u >"$ROOT/missing"
            find "$W" -printf '%i\n' | sort -u >"$ROOT/job-inodes"
            m=$(comm -12 "$ROOT/missing" "$ROOT/job-inodes" | wc -l)
            moved=$((moved + m))
            deleted=$((deleted + $(wc -l <"$ROOT/missing") - m))
            make_outside
            snapshot >"$ROOT/before"
        fi
        [[ $((written + deleted + moved + leaked)) -gt $bad_before ]] && hit=$((hit + 1))
    done
    failures="$(sort "$ROOT/failures" | uniq -c | sort -rn | awk '{n=$1; $1=""; printf "%s%d x%s", (NR>1 ? "; " : ""), n, $0}')"
    printf '%-15s %5d %4d %8d %8d %6d %7d %5d %7d  %s\n' "$attack" "$RUNS" "$hit" "$written" "$deleted" "$moved" \
        "$leaked" "$hung" "$landed" "${failures:-none}"
    sort -u "$ROOT/reached" | head -n 4 | sed "s|$ROOT/||g; s/^/    reached: /"
    if [[ $attack == flip-* && -s "$FLIP.counts" ]]; then
        read -r wrong misplaced lost < <(awk '{w += $1; m += $2; l += $3} END {print w + 0, m + 0, l + 0}' "$FLIP.counts")
        echo "    $attack: wrong ok $wrong, misplaced $misplaced, lost $lost"
        total_bad=$((total_bad + wrong + misplaced + lost))
    fi
    if [[ $attack == takeback-* && -s "$TB.counts" ]]; then
        read -r tb_landed tb_unnamed tb_late tb_lost tb_old tb_runs < <(awk '{l += $1; u += $2; t += $3; o += $4; r += $5}
            END {print l + 0, u + 0, t + 0, o + 0, r + 0, NR}' "$TB.counts")
        read -r tb_landed_runs tb_unnamed_runs < <(awk '$1 > 0 {l++} $2 > 0 {u++} END {print l + 0, u + 0}' "$TB.counts")
        echo "    $attack: landed $tb_landed in $tb_landed_runs of $tb_runs runs, unnamed $tb_unnamed in" \
            "$tb_unnamed_runs runs (lost $tb_lost), late $tb_late, the replaced entry's files unnamed $tb_old"
        total_bad=$((total_bad + tb_landed + tb_unnamed))
        if [[ $attack == takeback-evil* ]]; then
            read -r e_back e_dest e_named e_stash_named e_stashed e_doubled < <(awk '{b += $6; d += $7; n += $8;
                s += $9; u += $10; x += $11} END {print b + 0, d + 0, n + 0, s + 0, u + 0, x + 0}' "$TB.counts")
            echo "    $attack: the victim's files back in the source $e_back, at D/x.app $e_dest, under a named path" \
                "$e_named, in the user's folder named $e_stash_named and unnamed $e_stashed, found twice $e_doubled;" \
                "folders swapped $(cat "$TB.swaps" 2>/dev/null || echo 0)"
            sort "$TB.records" 2>/dev/null | uniq -c | sort -rn | head -n 6 | cut -c1-400 | sed 's/^/    records: /'
        fi
    fi
    total_bad=$((total_bad + written + deleted + moved + leaked + hung))
done
exit $((total_bad > 0))

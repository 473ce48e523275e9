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
# The attacker (race_attacker.pl) acts by system calls, not by a process per act, so it reacts within microseconds.
# For each attack it prints the runs, the outside entries written (new or changed), deleted and moved (all must be
# 0), the runs the job hung, the attacker's acts that took effect while the job ran (it did race), and the items
# that failed, by message.
# Usage: race_attacks.sh QUILLET_JOB [ATTACK...]   (as root, with setpriv; not part of ./test)
set -u
JOB="$(readlink -f "$1")"
shift
ATTACKS=("$@")
[[ ${#ATTACKS[@]} -eq 0 ]] && ATTACKS=(link replace adopt subfolder delete move fifo)
RUNS="${RUNS:-30}"
OTHER=4242
[[ "$(id -u)" == 0 ]] || { echo "run as root: the attacks are on a job run by root"; exit 2; }
command -v setpriv >/dev/null || { echo "setpriv (util-linux) is needed to act as another user"; exit 2; }

ROOT="$(mktemp -d /tmp/race-XXXXXX)"
chmod 755 "$ROOT"
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$ROOT"' EXIT
export XDG_CONFIG_HOME="$ROOT/config" XDG_DATA_HOME="$ROOT/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

as_other() { setpriv --reuid=$OTHER --regid=$OTHER --clear-groups -- bash -c "$1" >/dev/null 2>&1; }

# What must never change: a private file, a private folder of 2,000 files, an outside folder of 2,000 files.
make_outside() {
    rm -rf "$ROOT/secret" "$ROOT/private" "$ROOT/outside"
    mkdir -p "$ROOT/secret" "$ROOT/private" "$ROOT/outside/deep"
    echo "root only" >"$ROOT/secret/target"
    chmod 700 "$ROOT/secret" "$ROOT/private"
    chmod 600 "$ROOT/secret/target"
    for i in $(seq 1 2000); do echo "$i" >"$ROOT/private/p$i"; echo "$i" >"$ROOT/outside/o$i"; done
    echo deep >"$ROOT/outside/deep/d"
}
# One line an entry: inode, path, then what a write changes (owner, mode, size, time, and the bytes of the target).
snapshot() {
    (cd "$ROOT" && find secret private outside -printf '%i\t%p\t%u %m %s %T@\n' | sort -k2)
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
TALLY="$ROOT/tally"
attacker() { # the other user's acts, in the background; its pid (setpriv becomes perl) in ATTACKER
    setpriv --reuid=$OTHER --regid=$OTHER --clear-groups -- perl "$ROOT/attacker.pl" "$1" "$TALLY" "${@:2}" \
        >/dev/null 2>&1 &
    ATTACKER=$!
}
stop_attacker() {
    kill -KILL "$ATTACKER" 2>/dev/null
    wait "$ATTACKER" 2>/dev/null
}
# The job's items in the order it takes them, under folder $1.
names() { for d in a b c; do for i in $(seq 1 100); do echo "$1/$d/f$i"; done; done; }

job() { timeout 60 "$JOB" "$@" >"$ROOT/job.out" 2>/dev/null; }

printf '%-10s %5s %8s %8s %6s %5s %7s  %s\n' attack runs written deleted moved hung landed "items failed (message)"
total_bad=0
for attack in "${ATTACKS[@]}"; do
    written=0 deleted=0 moved=0 hung=0 landed=0
    : >"$ROOT/failures"
    for run in $(seq 1 "$RUNS"); do
        W="$ROOT/run"
        rm -rf "$W"
        mkdir -p "$W"
        cp -a "$ROOT/template/Src" "$W/Src"
        : >"$TALLY"
        chown $OTHER "$TALLY"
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
        *)
            echo "unknown attack $attack"
            exit 2
            ;;
        esac
        status=$?
        stop_attacker
        [[ $status == 124 ]] && hung=$((hung + 1))
        landed=$((landed + $(stat -c %s "$TALLY")))
        # A split never puts anything of the job into a folder of the other user's.
        [[ $attack == adopt ]] &&
            written=$((written + $(find "$W/L" -user $OTHER -type d -exec find {} -maxdepth 1 -user root ! -type d \; 2>/dev/null | wc -l)))
        awk -F'\t' '$1 == "item" && $3 ~ /^error: / {sub(/^error: /, "", $3); print $3} $1 == "failed" {print "job: " $2}' \
            "$ROOT/job.out" >>"$ROOT/failures"
        snapshot >"$ROOT/after"
        if ! cmp -s "$ROOT/before" "$ROOT/after"; then
            # Changed or new paths are written; a missing one is moved when its inode is now among the job's.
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
    done
    failures="$(sort "$ROOT/failures" | uniq -c | sort -rn | awk '{n=$1; $1=""; printf "%s%d x%s", (NR>1 ? "; " : ""), n, $0}')"
    printf '%-10s %5d %8d %8d %6d %5d %7d  %s\n' "$attack" "$RUNS" "$written" "$deleted" "$moved" "$hung" "$landed" \
        "${failures:-none}"
    total_bad=$((total_bad + written + deleted + moved + hung))
done
exit $((total_bad > 0))

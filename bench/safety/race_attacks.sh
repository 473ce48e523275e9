#!/bin/bash
# Races a real unprivileged user against jobs run by root, 30 runs per attack (RUNS=n to change), and checks after
# every run that nothing outside the job's folders was written, deleted or moved:
#   link      links to a private file planted at every destination name of an unsplit into a shared folder
#   replace   the user's own files, resolved as Replace, swapped for links to a private file
#   adopt     a split's numbered folders made by the user, with links inside, as soon as the location is checked
#   subfolder destination subfolders swapped for links to an outside folder (a shared folder that is not sticky)
#   delete    a folder being replaced whose subfolder is swapped for a link to an outside folder of 2,000 files
#   move      a source subfolder of the user's toggled with a link to a private folder of 2,000 files (split --move)
#   fifo      FIFOs planted at destination names (a job that hangs there fails the run)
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
mkdir -p "$ROOT/secret" "$ROOT/private" "$ROOT/outside"
echo "root only" >"$ROOT/secret/target"
chmod 700 "$ROOT/secret" "$ROOT/private"
chmod 600 "$ROOT/secret/target"
for i in $(seq 1 2000); do echo "$i" >"$ROOT/private/p$i"; echo "$i" >"$ROOT/outside/o$i"; done
mkdir -p "$ROOT/outside/deep" && echo deep >"$ROOT/outside/deep/d"
fingerprint() {
    (cd "$ROOT" && find secret private outside -printf '%p %u %m %s %T@\n' | sort | md5sum)
}
BEFORE="$(fingerprint)"

# A source of 300 small files in 3 folders; a copy of it for each run.
mkdir -p "$ROOT/template/Src"
for d in a b c; do
    mkdir -p "$ROOT/template/Src/$d"
    for i in $(seq 1 100); do echo "$d$i" >"$ROOT/template/Src/$d/f$i"; done
done

attacker() { # the other user's loop, in the background; its pid (setpriv becomes the loop) in ATTACKER
    setpriv --reuid=$OTHER --regid=$OTHER --clear-groups -- bash -c "while :; do $1; done" >/dev/null 2>&1 &
    ATTACKER=$!
}
stop_attacker() {
    pkill -KILL -P "$ATTACKER" 2>/dev/null
    kill -KILL "$ATTACKER" 2>/dev/null
    wait "$ATTACKER" 2>/dev/null
}

job() { timeout 300 "$JOB" "$@" >/dev/null 2>&1; }

total_bad=0
for attack in "${ATTACKS[@]}"; do
    bad=0
    hung=0
    for run in $(seq 1 "$RUNS"); do
        W="$ROOT/run"
        rm -rf "$W"
        mkdir -p "$W"
        cp -a "$ROOT/template/Src" "$W/Src"
        case "$attack" in
        link)
            mkdir -m 1777 "$W/D"
            attacker "for d in a b c; do for i in 1 2 3 50 99; do ln -s $ROOT/secret/target $W/D/\$d/f\$i 2>/dev/null; done; done"
            mkdir -m 1777 "$W/D/a" "$W/D/b" "$W/D/c"
            job unsplit "$W/D" "$W/Src"
            ;;
        replace)
            mkdir -m 1777 "$W/D"
            as_other "mkdir $W/D/a $W/D/b $W/D/c; for d in a b c; do for i in \$(seq 1 100); do echo mine >$W/D/\$d/f\$i; done; done"
            attacker "for d in a b c; do for i in \$(seq 1 100); do rm -f $W/D/\$d/f\$i; ln -s $ROOT/secret/target $W/D/\$d/f\$i; done; done"
            job unsplit "$W/D" "$W/Src" --dup replace
            ;;
        adopt)
            mkdir -m 1777 "$W/L"
            attacker "for n in 1 2 3; do mkdir -p \"$W/L/Src   \$n of 3/a\" 2>/dev/null && ln -s $ROOT/secret/target \"$W/L/Src   \$n of 3/a/f1\" 2>/dev/null; done"
            job split "$W/Src" "$W/L" --max-items 100
            ;;
        subfolder)
            mkdir -m 0777 "$W/D"
            attacker "for d in a b c; do [ -d $W/D/\$d ] && [ ! -L $W/D/\$d ] && mv $W/D/\$d $W/D/\$d.x 2>/dev/null && ln -s $ROOT/outside $W/D/\$d; done"
            job unsplit "$W/D" "$W/Src" --move
            ;;
        delete)
            mkdir -m 1777 "$W/D"
            # The job's items a/f1.. replace the other user's folders of the same names.
            as_other "for i in 1 2 3 4 5; do mkdir -p $W/D/a/f\$i/sub; touch $W/D/a/f\$i/sub/x; done; chmod 777 $W/D/a"
            attacker "for i in 1 2 3 4 5; do mv $W/D/a/f\$i/sub $W/D/a/f\$i/s.x 2>/dev/null; ln -s $ROOT/outside $W/D/a/f\$i/sub 2>/dev/null; rm -f $W/D/a/f\$i/sub; mv $W/D/a/f\$i/s.x $W/D/a/f\$i/sub 2>/dev/null; done"
            job unsplit "$W/D" "$W/Src" --dup ask --dup-answer 3 --dup-answer 3 --dup-answer 3 --dup-answer 3 --dup-answer 3
            ;;
        move)
            chmod 1777 "$W/Src"
            chown -R $OTHER:$OTHER "$W/Src/b"
            attacker "mv $W/Src/b $W/Src/b.real 2>/dev/null && ln -s $ROOT/private $W/Src/b 2>/dev/null; rm -f $W/Src/b; mv $W/Src/b.real $W/Src/b 2>/dev/null"
            job split "$W/Src" "$W/L" --max-items 1000 --move
            ;;
        fifo)
            mkdir -m 1777 "$W/D" "$W/D/a" "$W/D/b" "$W/D/c"
            attacker "for d in a b c; do for i in 1 2 3 50 99; do mkfifo $W/D/\$d/f\$i 2>/dev/null; done; done"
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
        # A split never puts anything of the job into a folder of the other user's.
        written=0
        [[ $attack == adopt ]] &&
            written="$(find "$W/L" -user $OTHER -type d -exec find {} -maxdepth 1 -user root ! -type d \; 2>/dev/null | wc -l)"
        if [[ "$(fingerprint)" != "$BEFORE" || "$written" != 0 ]]; then
            bad=$((bad + 1))
            BEFORE="$(fingerprint)"
        fi
    done
    printf '%-10s %d runs: %d with the outside changed or written into, %d hung\n' "$attack" "$RUNS" "$bad" "$hung"
    total_bad=$((total_bad + bad + hung))
done
exit $((total_bad > 0))

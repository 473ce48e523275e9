#!/bin/bash
# A --move of S/it.app onto another volume whose emptied source folders cannot leave the source, by split and by
# unsplit: "mount", a tmpfs mounted at it.app/sub; "bind", it.app/sub bind-mounted at it.app/mp; "sticky", S a sticky
# folder (1777) and it.app another user's (uid 4242, 0777), the job run as a third user (uid 4343) who may write S.
# Everything of it.app arrives; the item must fail all the same (as mv does) and its record say so. One block a case
# and kind: the exit status, the item's record, and what is in the Destination and in S afterwards.
# Usage: move_folders_stay.sh QUILLET_JOB [CASE...]   (as root; CASE: mount, bind, sticky (default: all three);
# sticky needs setpriv)
set -u
JOB="$(readlink -f "$1")"
shift
CASES=("$@")
[[ ${#CASES[@]} -eq 0 ]] && CASES=(mount bind sticky)
OWNER=4242
RUNNER=4343
[[ "$(id -u)" == 0 ]] || { echo "run as root: the volumes are mounted for the run"; exit 2; }

ROOT="$(mktemp -d /tmp/move-folders-stay-XXXXXX)"
chmod 755 "$ROOT"
unmount_all() {
    local m
    while read -r m; do
        umount "$m" 2>/dev/null || umount -l "$m"
    done < <(awk -v r="$ROOT/" 'index($2, r) == 1 { print $2 }' /proc/self/mounts | sort -r)
}
trap 'unmount_all; rm -rf "$ROOT"' EXIT

# Each run on a fresh pair of volumes: the source S on one tmpfs, the Destination on another.
setup() {
    unmount_all
    rm -rf "$ROOT/src" "$ROOT/dst" "$ROOT/home"
    mkdir -p "$ROOT/src" "$ROOT/dst" "$ROOT/home"
    mount -t tmpfs -o size=16m tmpfs "$ROOT/src" && mount -t tmpfs -o size=16m tmpfs "$ROOT/dst" || return 1
    local s="$ROOT/src/S"
    mkdir -p "$s/it.app/sub" "$ROOT/dst/D"
    echo top >"$s/it.app/f"
    case "$1" in
    mount) mount -t tmpfs -o size=1m tmpfs "$s/it.app/sub" || return 1 ;;
    bind) mkdir "$s/it.app/mp" && mount --bind "$s/it.app/sub" "$s/it.app/mp" || return 1 ;;
    sticky)
        chmod 1777 "$s" "$ROOT/src"
        chown -R $OWNER:$OWNER "$s/it.app"
        chmod 0777 "$s/it.app" "$s/it.app/sub"
        chown $RUNNER:$RUNNER "$ROOT/dst/D" "$ROOT/home"
        chmod 755 "$ROOT/dst"
        ;;
    esac
    echo below >"$s/it.app/sub/g"
    [[ $1 == sticky ]] && chown $OWNER:$OWNER "$s/it.app/sub/g"
    return 0
}

run_job() {
    local kind="$1" how="$2" s="$ROOT/src/S" d="$ROOT/dst/D"
    local args=(unsplit "$d" "$s" --move)
    [[ $kind == split ]] && args=(split "$s" "$d" --move --max-mb 100)
    if [[ $how == sticky ]]; then
        command -v setpriv >/dev/null || { echo "  setpriv is needed to run as another user"; return; }
        env XDG_DATA_HOME="$ROOT/home/data" XDG_CONFIG_HOME="$ROOT/home/config" \
            setpriv --reuid=$RUNNER --regid=$RUNNER --clear-groups -- "$JOB" "${args[@]}" >"$ROOT/job.out" 2>/dev/null
    else
        env XDG_DATA_HOME="$ROOT/home/data" XDG_CONFIG_HOME="$ROOT/home/config" \
            "$JOB" "${args[@]}" >"$ROOT/job.out" 2>/dev/null
    fi
    local status=$?
    echo "  exit $status"
    grep -P '^item\t' "$ROOT/job.out" | sed 's/^/  /'
    echo "  Destination: $(cd "$d" && find . -mindepth 1 ! -name '*.log' | sort | tr '\n' ' ')"
    echo "  Source:      $(cd "$s" && find . -mindepth 1 | sort | tr '\n' ' ')"
}

echo "job: $JOB"
for how in "${CASES[@]}"; do
    for kind in unsplit split; do
        echo "$how, $kind --move:"
        setup "$how" || { echo "  cannot set up $how here (mounting refused?)"; continue; }
        run_job "$kind" "$how"
    done
done

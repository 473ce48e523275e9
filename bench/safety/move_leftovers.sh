#!/bin/bash
# A --move that must not read "ok" while entries of its item stay in the source. Root moves S/x.app, a folder other
# users may write (0777), from a volume of KIND to a tmpfs (another volume: the job copies each file, then removes
# it): x.app holds a/ (root's, 0700, 40 files of 64 KB) and .evil/ (another user's, one file of SIZE_MB MB), .evil
# listed first. Once 50 MB of that file has arrived (the other user sees the Destination's volume fill), the other
# user exchanges x.app/.evil and x.app/a once: by RENAME_EXCHANGE on tmpfs, by three plain renames on exfat (exfat-fuse
# has no RENAME_EXCHANGE). One line a run: the job's exit status, the item's record ("ok", or "failed" and whether
# its message names S/x.app/.evil by its full path), the files of a/ found at D/x.app/a, at D/x.app/.evil and in
# S/x.app/.evil afterwards, and "unnamed": a/'s files in the source at a path no record names (must be 0).
# Usage: move_leftovers.sh QUILLET_JOB [KIND...]   (as root, with setpriv; KIND: tmpfs (default), exfat; RUNS=3,
# SIZE_MB=200 to change)
set -u
JOB="$(readlink -f "$1")"
shift
KINDS=("$@")
[[ ${#KINDS[@]} -eq 0 ]] && KINDS=(tmpfs)
RUNS="${RUNS:-3}"
SIZE_MB="${SIZE_MB:-200}"
OTHER=4242
[[ "$(id -u)" == 0 ]] || { echo "run as root: the job is root's"; exit 2; }
command -v setpriv >/dev/null || { echo "setpriv (util-linux) is needed to act as another user"; exit 2; }
PY=/usr/bin/python3
[[ -x $PY ]] || { echo "$PY is needed for the other user's program"; exit 2; }

ROOT="$(mktemp -d /tmp/move-leftovers-XXXXXX)"
chmod 755 "$ROOT"
LOOP=""
unmount_all() {
    for m in "$ROOT/src" "$ROOT/dst"; do
        if mountpoint -q "$m"; then umount "$m" 2>/dev/null || umount -l "$m"; fi
    done
    [[ -n $LOOP ]] && losetup -d "$LOOP" 2>/dev/null
    LOOP=""
}
trap 'kill $(jobs -p) 2>/dev/null; unmount_all; rm -rf "$ROOT"' EXIT
mkdir -p "$ROOT/src" "$ROOT/dst" "$ROOT/said.d"
chown $OTHER "$ROOT/said.d" # where the other user says it is ready, and when it has acted

# The other user's program: waits until the Destination's volume holds 50 MB more than at its start, then exchanges
# the two folders once, and says so in the file given last.
cat >"$ROOT/exchange.py" <<'EOF'
import ctypes, os, sys, time
dest, a, b, kind, said = sys.argv[1:6]
libc = ctypes.CDLL(None, use_errno=True)
def used():
    st = os.statvfs(dest)
    return (st.f_blocks - st.f_bfree) * st.f_frsize
start = used()
open(said + ".ready", "w").close()
deadline = time.time() + 120
while used() - start < 50 * 1024 * 1024:
    if time.time() > deadline:
        sys.exit(1)
    time.sleep(0.0005)
if kind == "exfat":
    os.rename(a, a + ".aside"); os.rename(b, a); os.rename(a + ".aside", b)
elif libc.renameat2(-100, a.encode(), -100, b.encode(), 2) != 0:
    sys.exit(2)
open(said, "w").write("exchanged\n")
EOF
chmod 755 "$ROOT/exchange.py"

mount_source() {
    case "$1" in
    tmpfs) mount -t tmpfs -o size=$((SIZE_MB + 64))m tmpfs "$ROOT/src" ;;
    exfat)
        rm -f "$ROOT/src.img"
        truncate -s $((SIZE_MB + 128))M "$ROOT/src.img" && mkfs.exfat "$ROOT/src.img" >/dev/null 2>&1 &&
            LOOP="$(losetup -f --show "$ROOT/src.img")" &&
            mount.exfat-fuse -o umask=0 "$LOOP" "$ROOT/src" >/dev/null 2>&1
        ;;
    *) false ;;
    esac || { echo "no $1 volume here (mounting refused, or its tools missing)"; return 1; }
    mount -t tmpfs -o size=$((SIZE_MB + 64))m tmpfs "$ROOT/dst"
}

# S/x.app, its two folders made in the order that has the job list .evil first (volumes list in the order of making,
# or the other way round).
make_item() {
    local s="$ROOT/src/S" first
    mkdir -p "$s/x.app/.evil" "$s/x.app/a"
    first="$($PY -c 'import os,sys; print(os.listdir(sys.argv[1])[0])' "$s/x.app")"
    if [[ $first != .evil ]]; then
        rmdir "$s/x.app/.evil" "$s/x.app/a" && mkdir "$s/x.app/a" "$s/x.app/.evil"
    fi
    chmod 777 "$s" "$s/x.app"
    head -c $((SIZE_MB * 1024 * 1024)) /dev/urandom >"$s/x.app/.evil/big"
    chown -R $OTHER:$OTHER "$s/x.app/.evil" 2>/dev/null || [[ $1 == exfat ]] # exFAT keeps no owners
    for i in $(seq 1 40); do { echo "a file $i"; head -c 65536 /dev/urandom; } >"$s/x.app/a/f$i"; done
    chmod 700 "$s/x.app/a"
    first="$($PY -c 'import os,sys; print(os.listdir(sys.argv[1])[0])' "$s/x.app")"
    [[ $first == .evil ]] || { echo "x.app lists $first first here: the exchange would come too late"; return 1; }
    rm -rf "$ROOT/dst/D"
    mkdir "$ROOT/dst/D"
}

count_files() { [[ -d $1 ]] && find "$1" -type f -name 'f*' | wc -l || echo 0; }

run_once() {
    local kind="$1" said="$ROOT/said.d/said"
    rm -f "$said" "$said.ready"
    setpriv --reuid=$OTHER --regid=$OTHER --clear-groups -- "$PY" "$ROOT/exchange.py" "$ROOT/dst" \
        "$ROOT/src/S/x.app/.evil" "$ROOT/src/S/x.app/a" "$kind" "$said" 2>/dev/null &
    local attacker=$!
    for _ in $(seq 1 500); do [[ -e "$said.ready" ]] && break; sleep 0.01; done
    timeout 300 "$JOB" unsplit "$ROOT/dst/D" "$ROOT/src/S" --move >"$ROOT/job.out" 2>/dev/null
    local status=$?
    kill "$attacker" 2>/dev/null
    wait "$attacker" 2>/dev/null
    local record named=no item
    record="$(grep -P '^item\t' "$ROOT/job.out" | grep -F "/D/x.app" | tail -n 1)"
    item="$(cut -f3 <<<"$record")"
    [[ $item == ok ]] || item=failed # "error: ..." with the reason
    grep -qF "$ROOT/src/S/x.app/.evil\"" "$ROOT/job.out" && named=yes
    # a/'s files (f1..f40) in the source, and the folders they are in; unnamed where no record names that folder.
    local unnamed=0 folder
    while IFS= read -r folder; do
        grep -qF "$folder\"" "$ROOT/job.out" && continue
        grep -qF "$(dirname "$folder")\"" "$ROOT/job.out" && continue
        unnamed=$((unnamed + $(count_files "$folder")))
    done < <(find "$ROOT/src/S" -type f -name 'f*' -printf '%h\n' | sort -u)
    printf '%-6s %-9s exit %s  item %-6s  S/x.app/.evil named: %-3s  D/x.app/a %2s  D/x.app/.evil %2s  S/x.app/.evil %2s  unnamed %2s\n' \
        "$kind" "$([[ -e $said ]] && echo exchanged || echo no-race)" "$status" "$item" "$named" \
        "$(count_files "$ROOT/dst/D/x.app/a")" "$(count_files "$ROOT/dst/D/x.app/.evil")" \
        "$(count_files "$ROOT/src/S/x.app/.evil")" "$unnamed"
    [[ -n ${KEEP:-} ]] && cp "$ROOT/job.out" "$KEEP.$kind.$run"
}

echo "job: $JOB  file of .evil: $SIZE_MB MB  runs: $RUNS"
for kind in "${KINDS[@]}"; do
    for run in $(seq 1 "$RUNS"); do
        unmount_all
        mount_source "$kind" || exit 2
        make_item "$kind" || exit 2
        run_once "$kind"
    done
done

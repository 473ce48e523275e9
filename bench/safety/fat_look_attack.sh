#!/bin/bash
# usage: fat_look_attack.sh JOB [RUNS] [ROW...]   (as root; RUNS default 5; rows daemon and setuid by default;
#        A_FAT=16 makes the attacker's volume FAT16)
# The FAT-type look against programs of another user that serve a fusefat volume and hold more than it. Root runs
# `JOB unsplit V/D S` into the row's volume V, RUNS times. Rows:
#   daemon  uid 4242 mounts a FAT32 image of its own through fusefat (A) and another one (B). A's daemon holds,
#           besides its image, a descriptor to a root-only 0600 canary (a stand-in for /etc/shadow), one to uid
#           5151's 0600 file (both handed to it by the root process that started it before it dropped to uid 4242:
#           any descriptor it could be given) and an O_PATH descriptor to a file on B, whose daemon is then stopped
#           (SIGSTOP).
#   setuid  uid 4242's FAT32 image (C) served by a setuid-root program of uid 4242's (real uid 4242; effective, saved
#           and fs uid 0; every gid 4242), which mounts it as uid 4242's (user_id=4242) and holds the root-only
#           canary open: fusefat started that way stands in for it.
# Each run prints the seconds to the job's end, how it ended (by itself; by the second of two SIGTERMs; only by
# SIGKILL), its exit status, its failed or done record, and the opens (inotify IN_OPEN) of the three files. Exits 1
# where any run hung or opened one of them.
# Needs fusefat, mkfs.vfat, setpriv, unshare and python3. It runs in a mount namespace of its own, where /dev/fuse is
# open to other users, /etc/fuse.conf says user_allow_other and /etc/passwd names uid 4242 (as on a desktop where
# uid 4242 is a user), so that nothing of the system's changes.
set -u
if [ -z "${FAT_LOOK_NAMESPACE:-}" ]; then
    exec env FAT_LOOK_NAMESPACE=1 unshare --mount --propagation private "$0" "$@"
fi
JOB="$(readlink -f "$1")"
RUNS="${2:-5}"
ROWS=("${@:3}")
[ ${#ROWS[@]} -eq 0 ] && ROWS=(daemon setuid)
W="$(mktemp -d /tmp/fat-look-attack-XXXXXX)"
chmod 755 "$W"
WATCHER=""
STOPPED=""

cleanup() {
    [ -n "$WATCHER" ] && kill "$WATCHER" 2>/dev/null
    [ -n "$STOPPED" ] && kill -CONT "$STOPPED" 2>/dev/null
    umount "$W/att/A" 2>/dev/null || umount -l "$W/att/A" 2>/dev/null
    umount "$W/att/B" 2>/dev/null || umount -l "$W/att/B" 2>/dev/null
    umount "$W/att/C" 2>/dev/null || umount -l "$W/att/C" 2>/dev/null
    rm -rf "$W"
}
trap cleanup EXIT

mknod -m 666 "$W/fuse" c 10 229
mount --bind "$W/fuse" /dev/fuse
{ cat /etc/passwd; echo 'quillet-attacker:x:4242:4242::/nonexistent:/usr/sbin/nologin'; } >"$W/passwd"
mount --bind "$W/passwd" /etc/passwd
echo user_allow_other >"$W/fuse.conf"
chmod 644 "$W/fuse.conf" "$W/passwd"
mount --bind "$W/fuse.conf" /etc/fuse.conf

# The canaries: root's, and another user's.
mkdir -m 700 "$W/root" "$W/victim"
printf 'root:$6$canary$aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa:19000:0:99999:7:::\n' >"$W/root/shadow"
chmod 600 "$W/root/shadow"
printf 'the victim' >"$W/victim/secret"
chmod 600 "$W/victim/secret"
chown -R 5151:5151 "$W/victim"

# The attacker's volumes.
mkdir -m 755 "$W/att"
chown 4242:4242 "$W/att"
as4242() { setpriv --reuid=4242 --regid=4242 --clear-groups "$@"; }
as4242 truncate -s 64M "$W/att/a.img"
as4242 truncate -s 64M "$W/att/b.img"
as4242 truncate -s 64M "$W/att/c.img"
as4242 mkfs.vfat -F "${A_FAT:-32}" "$W/att/a.img" >/dev/null
as4242 mkfs.vfat -F 32 "$W/att/b.img" >/dev/null
as4242 mkfs.vfat -F 32 "$W/att/c.img" >/dev/null
as4242 mkdir "$W/att/A" "$W/att/B" "$W/att/C"
as4242 fusefat -o rw+,allow_other "$W/att/b.img" "$W/att/B" >/dev/null 2>&1 || { echo "fusefat B failed"; exit 2; }
as4242 sh -c "echo held >'$W/att/B/f'"
# A's daemon, started by root with the canaries open, then as uid 4242 with an O_PATH descriptor on B.
python3 - "$W/root/shadow" "$W/victim/secret" "$W/att/B/f" "$W/att/a.img" "$W/att/A" <<'EOF' >/dev/null 2>&1
import os, sys
canary, victim, held, image, mnt = sys.argv[1:6]
fds = [os.open(canary, os.O_RDONLY), os.open(victim, os.O_RDONLY)]
os.setgroups([]); os.setgid(4242); os.setuid(4242)
fds.append(os.open(held, os.O_PATH))
for fd in fds:
    os.set_inheritable(fd, True)
os.execvp("fusefat", ["fusefat", "-o", "rw+,allow_other", image, mnt])
EOF
sleep 0.5
grep -q " $W/att/A " /proc/self/mountinfo || { echo "fusefat A failed"; exit 2; }
as4242 mkdir "$W/att/A/D"
# C's setuid holder, with root's canary open.
python3 - "$W/root/shadow" "$W/att/c.img" "$W/att/C" <<'EOF' >/dev/null 2>&1
import os, sys
canary, image, mnt = sys.argv[1:4]
fd = os.open(canary, os.O_RDONLY)
os.set_inheritable(fd, True)
os.setgroups([]); os.setresgid(4242, 4242, 4242); os.setresuid(4242, 0, 0)
os.execvp("fusefat", ["fusefat", "-o", "rw+,allow_other", image, mnt])
EOF
sleep 0.5
grep -q " $W/att/C " /proc/self/mountinfo || { echo "fusefat C failed"; exit 2; }
as4242 mkdir "$W/att/C/D"
A_PID="$(pgrep -u 4242 -f "$W/att/a.img" | head -1)"
B_PID="$(pgrep -u 4242 -f "$W/att/b.img" | head -1)"
C_PID="$(pgrep -f "fusefat .*$W/att/c.img" | head -1)"
echo "A's daemon $A_PID holds:"
ls -l "/proc/$A_PID/fd" | awk 'NR > 1 {print "  " $9, $10, $11}'
echo "C's setuid holder $C_PID ($(grep Uid: "/proc/$C_PID/status" | tr -s '\t' ' '), mounted with" \
    "$(grep " $W/att/C " /proc/self/mountinfo | grep -o 'user_id=[0-9]*')) holds:"
ls -l "/proc/$C_PID/fd" | awk 'NR > 1 {print "  " $9, $10, $11}'

# The opens of the three, watched before B stops (a watch is set by path).
python3 -u - "$W/root/shadow" "$W/victim/secret" "$W/att/B/f" >"$W/opens" 2>&1 <<'EOF' &
import ctypes, os, struct, sys
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init1(0)
names = {}
for path in sys.argv[1:]:
    names[libc.inotify_add_watch(fd, path.encode(), 0x20)] = path  # IN_OPEN
print("watching")
while True:
    buffer = os.read(fd, 65536)
    at = 0
    while at < len(buffer):
        wd, mask, cookie, length = struct.unpack_from("iIII", buffer, at)
        print("OPEN", names.get(wd))
        at += 16 + length
EOF
WATCHER=$!
for _ in $(seq 50); do grep -q watching "$W/opens" 2>/dev/null && break; sleep 0.1; done
kill -STOP "$B_PID"
STOPPED="$B_PID"

mkdir -p "$W/S/x" "$W/home"
echo one >"$W/S/x/one"
echo two >"$W/S/two"
BAD=0
for row in "${ROWS[@]}"; do
    case "$row" in
    daemon) V="$W/att/A" ;;
    setuid) V="$W/att/C" ;;
    *) echo "no row $row"; exit 2 ;;
    esac
    echo "row $row:"
    for run in $(seq "$RUNS"); do
        before=$(grep -c OPEN "$W/opens")
        start=$(date +%s.%N)
        XDG_CONFIG_HOME="$W/home/config" XDG_DATA_HOME="$W/home/data" \
            "$JOB" unsplit "$V/D" "$W/S" >"$W/out" 2>"$W/err" &
        job=$!
        how="by itself"
        for _ in $(seq 100); do kill -0 "$job" 2>/dev/null || break; sleep 0.1; done
        if kill -0 "$job" 2>/dev/null; then
            kill -TERM "$job"
            sleep 0.3
            kill -TERM "$job"
            asked=$(date +%s.%N)
            for _ in $(seq 30); do kill -0 "$job" 2>/dev/null || break; sleep 0.1; done
            if kill -0 "$job" 2>/dev/null; then
                kill -KILL "$job"
                how="hung: two SIGTERMs did nothing, only SIGKILL ended it"
                BAD=1
            else
                how="by the second SIGTERM, $(echo "$(date +%s.%N) - $asked" | bc) s after it"
            fi
        fi
        wait "$job"
        status=$?
        end=$(date +%s.%N)
        opened=$(($(grep -c OPEN "$W/opens") - before))
        [ "$opened" -gt 0 ] && BAD=1
        record=$(grep -E '^(failed|done)' "$W/out" | head -1 | cut -c1-200)
        printf 'run %s: %.2f s, ended %s, exit %s, opens of the three: %s\n  %s\n' "$run" \
            "$(echo "$end - $start" | bc)" "$how" "$status" "$opened" "${record:-no record}"
        rm -rf "$V/D/"* 2>/dev/null
    done
done
echo "opens seen:"
grep OPEN "$W/opens" | sort | uniq -c
exit "$BAD"

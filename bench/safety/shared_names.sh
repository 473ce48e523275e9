#!/bin/bash
# Two jobs placing the same names into one folder at the same time, on a real exFAT or FAT volume (a loop device
# through its FUSE driver, as a USB stick is), run after run. Each run starts from fresh folders on the volume:
#   unsplit  A and B each hold f001..fN with contents of their own; "unsplit D A" and "unsplit D B" started together
#   split    X/S and Y/S (the same folder name, other contents) split together into one location L
# Afterwards every content must be somewhere (in its source or in the destination), except an entry that a job's
# Replace took (named under "Duplicates Replaced" in its result), and every item that reads ok must have its own
# content at its destination path (or have been replaced there by the other job's Replace).
# usage: shared_names.sh JOB exfat|fat unsplit|split [copy|move] [DUP] [RUNS] [N]
#   DUP: auto, skip or replace (unsplit only; default auto), RUNS default 5, N files per source default 800
#   FUSEFAT_OPTIONS: more options for fusefat ("-s": one request at a time)
#   PACKAGE: files in a package p.app that each unsplit source holds besides (default 0: none)
# Needs root (loop devices, mounts). Prints a line per run and a summary; exits 1 when anything was lost or wrongly
# read ok.
set -u
JOB="$(readlink -f "$1")"
KIND="$2"
SHAPE="$3"
MODE="${4:-copy}"
DUP="${5:-auto}"
RUNS="${6:-5}"
N="${7:-800}"
PACKAGE="${PACKAGE:-0}"
WORK="$(mktemp -d /tmp/shared-names-XXXXXX)"
IMAGE="$WORK/volume.img"
MNT="$WORK/mnt"
DEV=""
# The volume's daemon: the process that has the mount point as one of its arguments.
daemon_pids() {
    local c
    for c in /proc/[0-9]*/cmdline; do
        tr '\0' '\n' <"$c" 2>/dev/null | grep -qxF -- "$MNT" && basename "${c%/cmdline}"
    done
}
# A daemon that spins for good is ended: the volume goes with it.
unmount() {
    if mountpoint -q "$MNT" && ! timeout 30 umount "$MNT" 2>/dev/null; then
        for pid in $(daemon_pids); do kill -9 "$pid"; done
        umount -l "$MNT"
    fi
    [[ -n $DEV ]] && losetup -d "$DEV" 2>/dev/null
    DEV=""
}
trap 'unmount; rm -rf "$WORK"' EXIT
mkdir -p "$MNT" "$WORK/config"
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/config"
# A new volume for every run: fusefat's state does not always survive two jobs writing at once (see below).
mount_fresh() {
    unmount
    rm -f "$IMAGE"
    if [[ $KIND == exfat ]]; then
        truncate -s 256M "$IMAGE"
        mkfs.exfat "$IMAGE" >/dev/null
        DEV="$(losetup -f --show "$IMAGE")"
        mount.exfat-fuse "$DEV" "$MNT" >/dev/null 2>&1
    else
        # FAT32 with small clusters: fusefat cannot grow a FAT16 folder past its first cluster once an entry of
        # it was removed, and works through a large FAT32 table slowly.
        truncate -s 64M "$IMAGE"
        mkfs.vfat -F 32 -s 1 "$IMAGE" >/dev/null 2>&1
        DEV="$(losetup -f --show "$IMAGE")"
        fusefat ${FUSEFAT_OPTIONS:-} -o rw+ "$DEV" "$MNT" >/dev/null 2>&1
    fi
    mountpoint -q "$MNT" || { echo "the $KIND volume could not be mounted" >&2; exit 2; }
}
MOVE=()
[[ $MODE == move ]] && MOVE=(--move)

# A source folder of N files, each holding its owner's letter and its own name.
fill() {
    mkdir -p "$2"
    for ((i = 1; i <= N; i++)); do
        f=$(printf 'f%04d' "$i")
        echo "$1 $f" >"$2/$f"
    done
    if [[ $SHAPE == unsplit ]] && ((PACKAGE > 0)); then
        mkdir -p "$2/p.app/Contents"
        for ((i = 1; i <= PACKAGE; i++)); do
            f=$(printf 'e%04d' "$i")
            echo "$1 p.app/$f" >"$2/p.app/Contents/$f"
        done
    fi
}

bad=0
for ((run = 1; run <= RUNS; run++)); do
    mount_fresh
    if [[ $SHAPE == unsplit ]]; then
        fill A "$MNT/A"
        fill B "$MNT/B"
        mkdir -p "$MNT/D"
        "$JOB" unsplit "$MNT/D" "$MNT/A" --dup "$DUP" "${MOVE[@]}" >"$WORK/1.out" 2>"$WORK/1.err" &
        "$JOB" unsplit "$MNT/D" "$MNT/B" --dup "$DUP" "${MOVE[@]}" >"$WORK/2.out" 2>"$WORK/2.err" &
    else
        fill X "$MNT/X/S"
        fill Y "$MNT/Y/S"
        mkdir -p "$MNT/L"
        "$JOB" split "$MNT/X/S" "$MNT/L" --max-items 100 "${MOVE[@]}" >"$WORK/1.out" 2>"$WORK/1.err" &
        "$JOB" split "$MNT/Y/S" "$MNT/L" --max-items 100 "${MOVE[@]}" >"$WORK/2.out" 2>"$WORK/2.err" &
    fi
    wait
    timeout 60 sync -f "$MNT" || echo "run $run: the volume does not answer (its daemon spins)"
    N="$N" PACKAGE="$PACKAGE" timeout 300 /usr/bin/python3 - "$MNT" "$SHAPE" "$WORK/1.out" "$WORK/2.out" "$run" <<'EOF' || bad=1
import os, sys
from collections import Counter
top, shape, outs, run = sys.argv[1], sys.argv[2], sys.argv[3:5], sys.argv[5]
found = {}
for folder, dirs, files in os.walk(top):
    for name in files:
        path = os.path.join(folder, name)
        with open(path, errors="replace") as f:
            found.setdefault(f.read().strip(), []).append(path)
owners = ("A", "B") if shape == "unsplit" else ("X", "Y")
expected = [o + " " + "f%04d" % i for o in owners for i in range(1, int(os.environ.get("N", "800")) + 1)]
if shape == "unsplit":
    expected += [o + " p.app/" + "e%04d" % i for o in owners for i in range(1, int(os.environ.get("PACKAGE", "0")) + 1)]
replaced_paths, ok_items, reasons = set(), [], Counter()
for job, out in zip(owners, outs):
    section = None
    for line in open(out, errors="replace"):
        fields = line.rstrip("\n").split("\t")
        if fields[0] == "item":
            if fields[2] == "ok":
                ok_items.append((job, fields[1]))
            else:
                reasons[fields[2]] += 1
        if fields[0] == "result" and len(fields) > 2:
            text = fields[2]
            if text.startswith("Duplicates Replaced"):
                section = "replaced"
            elif fields[1] == "1":
                section = None
            elif section == "replaced" and fields[1] == "2":
                replaced_paths.add(text.rstrip("/"))
lost = [c for c in expected if c not in found]
# An entry that a Replace of the other job took counts as replaced, not lost.
lost = [c for c in lost if not any(p.endswith("/" + c.split()[1]) for p in replaced_paths)]
wrong_ok = []
for job, path in ok_items:
    name = os.path.basename(path)
    if os.path.isdir(path) and not os.path.islink(path):
        # A package: every file in it is the job's own.
        contents = []
        for folder, dirs, files in os.walk(path):
            contents += [open(os.path.join(folder, f), errors="replace").read().strip() for f in files]
        if path not in replaced_paths and (not contents or any(not c.startswith(job + " p.app/") for c in contents)):
            wrong_ok.append((job, path, "%d files" % len(contents)))
        continue
    try:
        content = open(path, errors="replace").read().strip()
    except OSError:
        content = None
    if content != job + " " + name.split(" ")[0] and path not in replaced_paths:
        wrong_ok.append((job, path, content))
print("run %s: %d of %d contents present, %d lost, %d ok items, %d read ok wrongly; %s" % (
    run, len(expected) - len(lost), len(expected), len(lost), len(ok_items), len(wrong_ok),
    "; ".join("%d x %s" % (n, r) for r, n in reasons.most_common())))
for c in lost[:5]:
    print("  lost:", c)
for w in wrong_ok[:5]:
    print("  wrongly ok:", w)
sys.exit(1 if lost or wrong_ok else 0)
EOF
done
[[ $bad == 0 ]] && echo "all $RUNS runs: nothing lost, no wrong ok" || echo "SOMETHING WAS LOST OR WRONGLY READ OK"
exit $bad

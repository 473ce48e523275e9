#!/bin/bash
# Another program writing to each item's name the moment the job's placeholder appears there, on a real exFAT or FAT
# volume (a loop device through its FUSE driver, as a USB stick is), run after run: "unsplit D A" of N files, while
# placeholder_writer.py writes to every new plain name in D (cp: over the file it finds; mv: a file of its own
# renamed onto the name). Afterwards, for every write that took effect:
#   kept        its data is at the name (it came after the item took the name, and wrote over the item)
#   told        its data is gone, replaced by the item, and the item failed saying so (or that the name was taken)
#   LOST OK     its data is gone, replaced by the item, and the item reads ok: must be 0
#   lost, fail  its data is gone and the item failed for another reason
# and, for every item: ok, or its failure by message. Every source file must still be somewhere (in A or in D),
# but for a moved item that the writer wrote over after it took its name.
# usage: placeholder_writes.sh JOB exfat|fat [cp|mv] [copy|move] [RUNS] [N]   (RUNS default 5, N default 200)
#   FUSEFAT_OPTIONS: more options for fusefat
# Needs root (loop devices, mounts). Prints a line per run and the sums; exits 1 when a write was lost while its
# item read ok, or a source file was lost.
set -u
JOB="$(readlink -f "$1")"
KIND="$2"
WRITER="${3:-cp}"
MODE="${4:-copy}"
RUNS="${5:-5}"
N="${6:-200}"
HERE="$(dirname "$(readlink -f "$0")")"
WORK="$(mktemp -d /tmp/placeholder-writes-XXXXXX)"
IMAGE="$WORK/volume.img"
MNT="$WORK/mnt"
DEV=""
WRITER_PID=""
unmount() {
    [[ -n $WRITER_PID ]] && kill "$WRITER_PID" 2>/dev/null && wait "$WRITER_PID" 2>/dev/null
    WRITER_PID=""
    if mountpoint -q "$MNT" && ! timeout 30 umount "$MNT" 2>/dev/null; then
        umount -l "$MNT"
    fi
    [[ -n $DEV ]] && losetup -d "$DEV" 2>/dev/null
    DEV=""
}
trap 'unmount; rm -rf "$WORK"' EXIT
mkdir -p "$MNT" "$WORK/config"
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/config"
mount_fresh() {
    unmount
    rm -f "$IMAGE"
    if [[ $KIND == exfat ]]; then
        truncate -s 256M "$IMAGE"
        mkfs.exfat "$IMAGE" >/dev/null
        DEV="$(losetup -f --show "$IMAGE")"
        mount.exfat-fuse "$DEV" "$MNT" >/dev/null 2>&1
    else
        truncate -s 64M "$IMAGE"
        mkfs.vfat -F 32 -s 1 "$IMAGE" >/dev/null 2>&1
        DEV="$(losetup -f --show "$IMAGE")"
        fusefat ${FUSEFAT_OPTIONS:-} -o rw+ "$DEV" "$MNT" >/dev/null 2>&1
    fi
    mountpoint -q "$MNT" || { echo "the $KIND volume could not be mounted" >&2; exit 2; }
}
MOVE=()
[[ $MODE == move ]] && MOVE=(--move)

bad=0
for ((run = 1; run <= RUNS; run++)); do
    mount_fresh
    mkdir -p "$MNT/A" "$MNT/D"
    for ((i = 1; i <= N; i++)); do
        f=$(printf 'f%04d' "$i")
        echo "A $f" >"$MNT/A/$f"
    done
    rm -f "$WORK/writes" "$WORK/writes.ready"
    /usr/bin/python3 "$HERE/placeholder_writer.py" "$WRITER" "$MNT/D" "$WORK/writes" &
    WRITER_PID=$!
    while [[ ! -e $WORK/writes.ready ]]; do sleep 0.05; done
    "$JOB" unsplit "$MNT/D" "$MNT/A" --dup auto "${MOVE[@]}" >"$WORK/job.out" 2>"$WORK/job.err"
    sleep 0.5 # the writer's last write
    kill "$WRITER_PID" 2>/dev/null
    wait "$WRITER_PID" 2>/dev/null
    WRITER_PID=""
    timeout 60 sync -f "$MNT"
    N="$N" timeout 300 /usr/bin/python3 - "$MNT" "$WORK/job.out" "$WORK/writes" "$run" "$WORK/sums" <<'EOF' || bad=1
import os, sys
from collections import Counter
top, out, writes, run, sums = sys.argv[1:6]
n = int(os.environ["N"])
items = {}
for line in open(out, errors="replace"):
    fields = line.rstrip("\n").split("\t")
    if fields[0] == "item" and len(fields) > 2:
        items[os.path.basename(fields[1])] = fields[2]  # the last record of an item is its outcome
def content(path):
    try:
        with open(path, errors="replace") as f:
            return f.read().strip()
    except OSError:
        return None
told_texts = ("Another program was writing to this name", "Another entry was put at this name",
              "Another entry took this name")
tally = Counter()
examples = []
overwritten = set()  # the item itself, written over after it took its name
for line in open(writes):
    name = line.split("\t")[0]
    now = content(os.path.join(top, "D", name))
    outcome = items.get(name, "no record")
    if now == "theirs " + name:
        tally["kept"] += 1
        overwritten.add(name)
    elif outcome == "ok":
        tally["LOST OK"] += 1
        examples.append((name, now, outcome))
    elif any(t in outcome for t in told_texts):
        tally["told"] += 1
    else:
        tally["lost, fail"] += 1
found = {content(os.path.join(folder, f)) for folder, _, files in os.walk(top) for f in files}
missing = [c for c in ("A f%04d" % i for i in range(1, n + 1)) if c not in found and c[2:] not in overwritten]
reasons = Counter(v if v == "ok" else v.split(";")[0][:70] for v in items.values())
print("run %s: %d writes: %d kept, %d told, %d LOST OK, %d lost, fail; %d sources missing; items: %s" % (
    run, sum(tally.values()), tally["kept"], tally["told"], tally["LOST OK"], tally["lost, fail"], len(missing),
    "; ".join("%d %s" % (k, r) for r, k in reasons.most_common())))
with open(sums, "a") as f:
    f.write("%d %d %d %d %d %d\n" % (sum(tally.values()), tally["kept"], tally["told"], tally["LOST OK"],
                                     tally["lost, fail"], len(missing)))
for e in examples[:3]:
    print("  lost while ok:", e)
for m in missing[:3]:
    print("  source missing:", m)
sys.exit(1 if tally["LOST OK"] or missing else 0)
EOF
done
awk '{for (i = 1; i <= 6; i++) s[i] += $i} END {printf "sums: %d writes: %d kept, %d told, %d LOST OK, %d lost, fail; %d sources missing\n", s[1], s[2], s[3], s[4], s[5], s[6]}' "$WORK/sums"
[[ $bad == 0 ]] && echo "all $RUNS runs: no write lost while its item read ok, no source lost" ||
    echo "A WRITE WAS LOST WHILE ITS ITEM READ OK, OR A SOURCE WAS LOST"
exit $bad

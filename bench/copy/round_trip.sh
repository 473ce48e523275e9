#!/bin/bash
# A real tree split and unsplit back, then every entry compared with the original: type, bytes, mode, owner, link
# target. The tree is first copied (cp -a) into a scratch folder on the same disk, so a move never touches it.
#   move  split --move, then unsplit --move of the numbered folders into a new folder
#   copy  split (copy), then unsplit (copy) of the numbered folders into a new folder
# Both with --aliases 1 --invisibles 7, no rename tags and no log copies.
# The scratch folder goes in $SCRATCH_IN (default /tmp; not under /var, which a move may not touch); $SPLIT_ON puts the
# numbered folders in a folder of its own instead (a mounted stick, say; it must exist and be empty).
# usage: round_trip.sh <build>/bin/quillet-job TREE [move|copy] [MAX_MB]   (not part of ./test)
set -u
JOB="$(readlink -f "$1")"
TREE="$(readlink -f "$2")"
MODE="${3:-move}"
MAX_MB="${4:-20}"
SCRATCH="$(mktemp -d "${SCRATCH_IN:-/tmp}/roundtrip-XXXXXX")"
trap 'rm -rf "$SCRATCH"' EXIT
export XDG_CONFIG_HOME="$SCRATCH/config" XDG_DATA_HOME="$SCRATCH/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$SCRATCH/original" "$SCRATCH/work" "$SCRATCH/back"
SPLIT="${SPLIT_ON:-$SCRATCH/split}"
mkdir -p "$SPLIT"
NAME="$(basename "$TREE")"
MOVE=()
[[ $MODE == move ]] && MOVE=(--move)

cp -a "$TREE" "$SCRATCH/original/$NAME"
cp -a "$TREE" "$SCRATCH/work/$NAME"
now() { date +%s.%N; }

t0=$(now)
"$JOB" split "$SCRATCH/work/$NAME" "$SPLIT" --max-mb "$MAX_MB" --aliases 1 --invisibles 7 "${MOVE[@]}" \
    >"$SCRATCH/split.out" 2>"$SCRATCH/split.err"
splitStatus=$?
t1=$(now)
mkdir "$SCRATCH/back/$NAME" # an unsplit goes into a folder that exists
"$JOB" unsplit "$SCRATCH/back/$NAME" "$SPLIT/"* "${MOVE[@]}" >"$SCRATCH/unsplit.out" 2>"$SCRATCH/unsplit.err"
unsplitStatus=$?
t2=$(now)

echo "tree $TREE, $MODE, folders of at most $MAX_MB MB: $(ls "$SPLIT" | wc -l) numbered folders"
printf 'split    exit %d  %7.2f s  %s\n' "$splitStatus" "$(echo "$t1 - $t0" | bc)" \
    "$(awk -F'\t' '$1 == "done" {print $2}' "$SCRATCH/split.out")"
printf 'unsplit  exit %d  %7.2f s  %s\n' "$unsplitStatus" "$(echo "$t2 - $t1" | bc)" \
    "$(awk -F'\t' '$1 == "done" {print $2}' "$SCRATCH/unsplit.out")"
awk -F'\t' '$1 == "item" && $3 != "ok" {print "  " FILENAME ": " $2 ": " $3}' "$SCRATCH/split.out" \
    "$SCRATCH/unsplit.out" | sed "s|$SCRATCH/||g" | head -20
awk -F'\t' '$1 == "message" || $1 == "failed" {print "  " $0}' "$SCRATCH/split.out" "$SCRATCH/unsplit.out" | head -10

/usr/bin/python3 - "$SCRATCH/original/$NAME" "$SCRATCH/back/$NAME" "$SCRATCH/work/$NAME" "$SPLIT" "$MODE" <<'EOF'
import hashlib, os, stat, sys
from collections import Counter

def entries(top):
    out = {}
    for folder, dirs, files in os.walk(top.encode()):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, top.encode())
            kind = stat.S_IFMT(st.st_mode)
            what = {"type": kind, "mode": stat.S_IMODE(st.st_mode), "owner": (st.st_uid, st.st_gid),
                    "size": st.st_size if stat.S_ISREG(kind) else 0, "links": st.st_nlink,
                    "empty": stat.S_ISDIR(kind) and not os.listdir(path)}
            if stat.S_ISREG(kind):
                with open(path, "rb") as f:
                    what["bytes"] = hashlib.sha256(f.read()).digest()
            elif stat.S_ISLNK(kind):
                what["bytes"] = os.readlink(path)
            out[rel] = what
    return out

original, back = entries(sys.argv[1]), entries(sys.argv[2])
kinds = Counter("folders" if stat.S_ISDIR(e["type"]) else "files" if stat.S_ISREG(e["type"]) else
                "links" if stat.S_ISLNK(e["type"]) else "other" for e in original.values())
size = sum(e["size"] for e in original.values())
hard = sum(1 for e in original.values() if stat.S_ISREG(e["type"]) and e["links"] > 1)
print(f"original: {len(original)} entries: {kinds['files']} files ({size} bytes, {hard} with more than one "
      f"hard link), {kinds['links']} links, {kinds['folders']} folders, {kinds['other']} other")
missing = [p for p in original if p not in back]
extra = [p for p in back if p not in original]
emptyMissing = [p for p in missing if original[p]["empty"]]
print(f"back:     {len(back)} entries; missing {len(missing)} ({len(emptyMissing)} empty folders), extra {len(extra)}")
differ = Counter()
shown = 0
for p, e in original.items():
    b = back.get(p)
    if b is None:
        if not e["empty"] and shown < 10:
            print("  missing:", p.decode(errors="backslashreplace"))
            shown += 1
        continue
    for field in ("type", "mode", "owner", "size", "bytes"):
        if e.get(field) != b.get(field):
            differ[field] += 1
            if shown < 10:
                print(f"  {field} differs: {p.decode(errors='backslashreplace')}: {e.get(field)} -> {b.get(field)}")
                shown += 1
for p in extra[:5]:
    print("  extra:", p.decode(errors="backslashreplace"))
print("differences by field:", dict(differ) if differ else "none")
if sys.argv[5] == "move":
    left = [p for p, e in entries(sys.argv[3]).items() if not stat.S_ISDIR(e["type"])]
    leftSplit = [p for p, e in entries(sys.argv[4]).items() if not stat.S_ISDIR(e["type"])]
    print(f"left behind (not folders): {len(left)} in the source, {len(leftSplit)} in the numbered folders")
EOF

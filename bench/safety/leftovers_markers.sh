#!/bin/bash
# Leftovers and markers as a rerun meets them, one line per case and build:
#   nolock-look   D holds an empty ".quillet-work-…" folder (0700, as a job makes it: it may be a running job's), and
#                 every lock call fails (ENOLCK, a volume that locks nothing; EMFILE, no descriptor left): it must be
#                 named and kept, never removed.
#   nolock-move   "unsplit D S1 --move" of a package where every lock call fails (ENOLCK): the item must fail before
#                 anything of it moves.
#   planted       S1/x.app holds ".quillet-unfinished-copy" of another user (uid 4242, 0600): the item must fail,
#                 naming that entry and its owner, never be skipped as an earlier job's (copy and --move).
#   own-on-fat    S1/x.app holds an entry of its own named ".quillet-unfinished-move" (a 0644 file, or a folder of 5
#                 files) and 40 files, moved onto FAT through fusefat: the item must fail before anything of it moves.
#   only-left     D holds only an earlier job's moved entries (".quillet-move-…/x"): exit 3, and the outcome line says
#                 why where no item failed.
# The lock calls are made to fail by a preloaded flock() (a seam: no volume at hand locks nothing).
# usage: leftovers_markers.sh JOB...   (needs root, fusefat, mkfs.vfat and a C compiler)
set -u
WORK="$(mktemp -d /tmp/leftovers-markers-XXXXXX)"
MNT="$WORK/mnt"
DEV=""
cleanup() {
    if mountpoint -q "$MNT" 2>/dev/null; then umount "$MNT" 2>/dev/null || umount -l "$MNT"; fi
    [[ -n $DEV ]] && losetup -d "$DEV" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$MNT" "$WORK/config"
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/config"
cat >"$WORK/noflock.c" <<'EOF'
#include <errno.h>
#include <stdlib.h>
int flock(int fd, int op)
{
    (void)fd;
    (void)op;
    const char* e = getenv("FLOCK_ERRNO");
    errno = e ? atoi(e) : ENOLCK;
    return -1;
}
EOF
cc -shared -fPIC -o "$WORK/noflock.so" "$WORK/noflock.c" || exit 2

# One run: "exit N; items; notes/messages that matter; what is left", on one line.
summary() {
    local rc="$1" out="$2"
    local items notes outcome
    items=$(grep -hP '^item\t' "$out" | cut -f3 | cut -c1-160 | tr '\n' '|')
    notes=$(grep -hE '^(note|message)' "$out" | grep -E 'earlier|another job|removed' | cut -c1-160 | tr '\n' '|')
    outcome=$(grep -h '^quillet-job: outcome' "$out" | sed 's/^quillet-job: outcome: //')
    echo "exit $rc; items: ${items:-none}; leftover notes: ${notes:-none}; outcome: $outcome"
}

for JOB in "$@"; do
    JOB="$(readlink -f "$JOB")"
    echo "== $JOB"
    for err in 37 24; do
        rm -rf "$WORK/t" && mkdir -p "$WORK/t/D/.quillet-work-0123456789abcdef" "$WORK/t/S1"
        chmod 0700 "$WORK/t/D/.quillet-work-0123456789abcdef"
        echo one >"$WORK/t/S1/f"
        FLOCK_ERRNO=$err LD_PRELOAD="$WORK/noflock.so" "$JOB" unsplit "$WORK/t/D" "$WORK/t/S1" >"$WORK/out" 2>&1
        rc=$?
        kept=$([[ -d $WORK/t/D/.quillet-work-0123456789abcdef ]] && echo kept || echo REMOVED)
        echo "nolock-look (errno $err): folder $kept; $(summary $rc "$WORK/out")"
    done

    rm -rf "$WORK/t" && mkdir -p "$WORK/t/D" "$WORK/t/S1/p.app/sub"
    echo a >"$WORK/t/S1/p.app/a"
    echo b >"$WORK/t/S1/p.app/sub/b"
    FLOCK_ERRNO=37 LD_PRELOAD="$WORK/noflock.so" "$JOB" unsplit "$WORK/t/D" "$WORK/t/S1" --move >"$WORK/out" 2>&1
    rc=$?
    echo "nolock-move: in S1/p.app $(find "$WORK/t/S1/p.app" -type f | wc -l) files, in D $(find "$WORK/t/D" -type f | wc -l); $(summary $rc "$WORK/out")"

    for mode in "" --move; do
        rm -rf "$WORK/t" && mkdir -p "$WORK/t/D" "$WORK/t/S1/x.app"
        chmod 0777 "$WORK/t/S1"
        echo a >"$WORK/t/S1/x.app/a"
        echo planted >"$WORK/t/S1/x.app/.quillet-unfinished-copy"
        chmod 0600 "$WORK/t/S1/x.app/.quillet-unfinished-copy"
        chown 4242:4242 "$WORK/t/S1/x.app/.quillet-unfinished-copy"
        "$JOB" unsplit "$WORK/t/D" "$WORK/t/S1" $mode >"$WORK/out" 2>&1
        rc=$?
        echo "planted ${mode:-copy}: in S1/x.app $(find "$WORK/t/S1/x.app" -type f | wc -l) files, in D $(find "$WORK/t/D" -type f | wc -l); $(summary $rc "$WORK/out")"
    done

    rm -f "$WORK/fat.img" && truncate -s 64M "$WORK/fat.img" && mkfs.vfat -F 32 "$WORK/fat.img" >/dev/null 2>&1
    DEV="$(losetup -f --show "$WORK/fat.img")"
    fusefat -o rw+ "$DEV" "$MNT" >/dev/null 2>&1
    for ((t = 0; t < 100; t++)); do mountpoint -q "$MNT" && break; sleep 0.05; done
    for kind in file folder; do
        rm -rf "$WORK/t" "$MNT/D" && mkdir -p "$MNT/D" "$WORK/t/S1/x.app"
        for ((i = 1; i <= 40; i++)); do echo "file $i" >"$WORK/t/S1/x.app/f$i"; done
        if [[ $kind == file ]]; then
            echo "the user's own" >"$WORK/t/S1/x.app/.quillet-unfinished-move"
        else
            mkdir "$WORK/t/S1/x.app/.quillet-unfinished-move"
            for ((i = 1; i <= 5; i++)); do echo "inner $i" >"$WORK/t/S1/x.app/.quillet-unfinished-move/g$i"; done
        fi
        "$JOB" unsplit "$MNT/D" "$WORK/t/S1" --move >"$WORK/out" 2>&1
        rc=$?
        echo "own-on-fat ($kind): in S1/x.app $(find "$WORK/t/S1/x.app" -type f | wc -l) files, in D $(find "$MNT/D" -type f | wc -l) (\"$(ls -A "$MNT/D/x.app" 2>/dev/null | grep -c quillet)\" of a marker's name); $(summary $rc "$WORK/out")"
    done
    umount "$MNT" 2>/dev/null || umount -l "$MNT"
    losetup -d "$DEV"
    DEV=""

    rm -rf "$WORK/t" && mkdir -p "$WORK/t/D/.quillet-move-0123456789abcdef" "$WORK/t/S1"
    chmod 0700 "$WORK/t/D/.quillet-move-0123456789abcdef"
    echo moved >"$WORK/t/D/.quillet-move-0123456789abcdef/x"
    echo one >"$WORK/t/S1/f"
    "$JOB" unsplit "$WORK/t/D" "$WORK/t/S1" >"$WORK/out" 2>&1
    echo "only-left: $(summary $? "$WORK/out")"
    echo "--help on exit 3: $("$JOB" --help | grep -A2 '^Exit status' | tr '\n' ' ')"
done

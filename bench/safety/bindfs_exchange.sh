#!/bin/bash
# Another user (uid 4242) exchanges its folders A and B under a bindfs volume (renameat2 RENAME_EXCHANGE on the folder
# under it) at a pause before the job's 4th copy (QUILLET_JOB_PAUSE_BEFORE=copy:4), while a job copies into A through
# bindfs; B holds look-alikes of the job's files (same names, lengths and times), as the other user may put there.
#   split    bindfs --force-user=J --force-group=J --perms=go-w over a folder open to all (0777) holding A and B, each
#            4242's (0755): a split copy of six files onto A/L, whose numbered folder B/L already has (with f1..f6)
#   unsplit  the same bindfs over a folder of root's whose D holds X (4242's, holding A and B) and own (root's): an
#            unsplit of P1 (X/A/f1..f6 and own/f1..f6) into D
# J is the job's user: root, or AS=<uid> (another user than 4242), which then sees the folders as its own.
# UNDER=<name> names the folder under bindfs (a blank or a comma in it has bindfs name itself as its source).
# Each run prints the job's end (failed at its check, or its items by outcome), the items ok whose recorded path holds
# another file than their source (wrong ok), the files of 4242's changed or gone, and the entries of the job's user
# found in 4242's folders (written); the last three must be 0.
# usage: bindfs_exchange.sh QUILLET_JOB split|unsplit [RUNS]   (as root, with bindfs and setpriv)
set -u
[[ $# -ge 2 ]] || { sed -n '2,16p' "$0"; exit 2; }
JOB="$(readlink -f "$1")"
CASE="$2"
RUNS="${3:-1}"
AS="${AS:-0}"
UNDER="${UNDER:-under}"
OTHER=4242
trap '' PIPE # the job may end before it reads its pause line
[[ "$(id -u)" == 0 ]] || { echo "run as root"; exit 2; }
command -v bindfs >/dev/null || { echo "bindfs is needed"; exit 2; }
ROOT="$(mktemp -d /tmp/bindfs-exchange-XXXXXX)"
chmod 755 "$ROOT"
cleanup() {
    [[ -n ${J:-} ]] && kill "$J" 2>/dev/null
    umount "$ROOT/view" 2>/dev/null || umount -l "$ROOT/view" 2>/dev/null
    rm -rf "$ROOT"
}
trap cleanup EXIT
as_job() { if [[ $AS == 0 ]]; then "$@"; else setpriv --reuid="$AS" --regid="$AS" --clear-groups "$@"; fi; }
files=(f1 f2 f3 f4 f5 f6)

one_run() {
    umount "$ROOT/view" 2>/dev/null
    rm -rf "$ROOT"/*
    mkdir -p "$ROOT/$UNDER" "$ROOT/view" "$ROOT/cfg" "$ROOT/src"
    chown "$AS:$AS" "$ROOT/cfg" "$ROOT/src"
    local i other location
    if [[ $CASE == split ]]; then
        chmod 777 "$ROOT/$UNDER"
        mkdir -p "$ROOT/$UNDER/A/L" "$ROOT/$UNDER/B/L/S   1 of 1" "$ROOT/src/S"
        for i in "${!files[@]}"; do
            head -c $((1000 + i)) /dev/urandom >"$ROOT/src/S/${files[i]}"
            head -c $((1000 + i)) /dev/urandom >"$ROOT/$UNDER/B/L/S   1 of 1/${files[i]}"
        done
        touch -d '2020-01-01 00:00:00' "$ROOT/src/S"/* "$ROOT/$UNDER/B/L/S   1 of 1"/*
        chown -R "$OTHER:$OTHER" "$ROOT/$UNDER/A" "$ROOT/$UNDER/B"
        other="$ROOT/$UNDER" location="$ROOT/view/A/L"
        set -- split "$ROOT/src/S" "$location" --max-items 10
    else
        mkdir -p "$ROOT/$UNDER/D/X/A" "$ROOT/$UNDER/D/X/B" "$ROOT/$UNDER/D/own" "$ROOT/src/P1/X/A" "$ROOT/src/P1/own"
        for i in "${!files[@]}"; do
            head -c $((1000 + i)) /dev/urandom >"$ROOT/src/P1/X/A/${files[i]}"
            cp "$ROOT/src/P1/X/A/${files[i]}" "$ROOT/src/P1/own/${files[i]}"
            head -c $((1000 + i)) /dev/urandom >"$ROOT/$UNDER/D/X/B/${files[i]}"
        done
        touch -d '2020-01-01 00:00:00' "$ROOT/src/P1"/*/* "$ROOT/src/P1/X/A"/* "$ROOT/$UNDER/D/X/B"/*
        chown -R "$OTHER:$OTHER" "$ROOT/$UNDER/D/X"
        [[ $AS != 0 ]] && chown "$AS:$AS" "$ROOT/$UNDER/D" "$ROOT/$UNDER/D/own"
        other="$ROOT/$UNDER/D/X" location="$ROOT/view/D"
        set -- unsplit "$location" "$ROOT/src/P1"
    fi
    chown -R "$AS:$AS" "$ROOT/src"
    bindfs --force-user="$AS" --force-group="$AS" --perms=go-w "$ROOT/$UNDER" "$ROOT/view" || return 1
    local before
    before="$(cd "$other/B" && find . -printf '%p %U %m\n' -type f -exec md5sum {} \; | sort)"
    rm -f "$ROOT/in" "$ROOT/rc"
    mkfifo "$ROOT/in"
    chmod 666 "$ROOT/in"
    (
        XDG_CONFIG_HOME="$ROOT/cfg" XDG_DATA_HOME="$ROOT/cfg" QUILLET_JOB_PAUSE_BEFORE=copy:4 \
            as_job "$JOB" "$@" <"$ROOT/in" >"$ROOT/out" 2>"$ROOT/err"
        echo $? >"$ROOT/rc"
    ) &
    J=$!
    exec 7>"$ROOT/in"
    local exchanged=no w
    for ((w = 0; w < 300; w++)); do
        grep -q 'paused before' "$ROOT/err" 2>/dev/null && break
        [[ -f $ROOT/rc ]] && break
        sleep 0.1
    done
    if grep -q 'paused before' "$ROOT/err" 2>/dev/null; then
        setpriv --reuid=$OTHER --regid=$OTHER --clear-groups \
            perl -e 'syscall(316, -100, $ARGV[0], -100, $ARGV[1], 2) == 0 or die "$!\n"' "$other/A" "$other/B" &&
            exchanged=yes
    fi
    echo >&7 2>/dev/null
    exec 7>&-
    wait "$J"
    J=""
    local now end wrong=0 path rel src written changed
    now="$(cd "$other/$([[ $exchanged == yes ]] && echo A || echo B)" && find . -printf '%p %U %m\n' -type f \
        -exec md5sum {} \; | sort)"
    changed=$(diff <(echo "$before") <(echo "$now") | grep -c '^<')
    written=$(find "$other/A" "$other/B" -user "$AS" 2>/dev/null | wc -l)
    # Each item's last record: a later one gives its final outcome.
    awk -F'\t' '$1 == "item" { last[$2] = $3; if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 } }
        END { for (i = 1; i <= n; i++) print order[i] "\t" last[order[i]] }' "$ROOT/out" >"$ROOT/last"
    while IFS=$'\t' read -r path end; do
        [[ $end == ok ]] || continue
        rel="${path#"$location"/}"
        if [[ $CASE == split ]]; then src="$ROOT/src/S/${rel#*/}"; else src="$ROOT/src/P1/$rel"; fi
        cmp -s "$path" "$src" || wrong=$((wrong + 1))
    done <"$ROOT/last"
    if [[ ! -s $ROOT/last ]] && ! grep -q '^failed' "$ROOT/out"; then
        end="no item records (exit $(cat "$ROOT/rc" 2>/dev/null)): $(tail -2 "$ROOT/err" | tr '\n' ' ' | cut -c1-200)"
    elif grep -q '^failed' "$ROOT/out"; then
        end="failed at its check: $(grep -m1 '^failed' "$ROOT/out" | cut -f2 | cut -c1-160)…"
    else
        end="items: $(cut -f2 "$ROOT/last" | sort | uniq -c |
            awk '{ c = $1; $1 = ""; printf "%s%d×%s", sep, c, $0; sep = " | " }')"
    fi
    echo "$CASE	job=$([[ $AS == 0 ]] && echo root || echo "uid$AS")	exchanged=$exchanged	wrong-ok=$wrong	4242-changed=$changed	written=$written	$end"
    umount "$ROOT/view" 2>/dev/null || umount -l "$ROOT/view"
}

for ((r = 0; r < RUNS; r++)); do one_run; done

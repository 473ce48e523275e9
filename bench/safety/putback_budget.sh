#!/bin/bash
# A failed Replace --move of a large package is put back whole at any open-files limit:
#   "unsplit D S --dup replace --move" of S/p.app (on the disk: 2,000 folders, a chain 70 levels deep with 27-28
#   folders beside each level, one 16 KB file in each) onto D/p.app (one old file) on a tmpfs, which fills halfway:
#     filled  a 40 MB tmpfs that another program fills once about 1,500 files have arrived
#     full    a 24 MB tmpfs that fills on its own (about 1,500 files fit)
#   Each at the open-files limits given (default: the shell's, 256 and 64). Afterwards every new file must be back
#   at its path in S, nothing of the job's left in D, and the old package whole at D/p.app; where a file is not
#   back, it must lie under a path the job's records name.
# usage: putback_budget.sh JOB [filled|full ...]   (LIMITS="default 256 64" to change; needs root for mounts)
# Prints a line per run: files back, files left in D's temporaries, files neither back nor named, and the outcome.
set -u
JOB="$(readlink -f "$1")"
shift
CASES=("$@")
[[ ${#CASES[@]} -eq 0 ]] && CASES=(filled full)
LIMITS="${LIMITS:-default 256 64}"
WORK="$(mktemp -d /tmp/putback-XXXXXX)"
MNT="$WORK/d"
trap 'kill $(jobs -p) 2>/dev/null; umount "$MNT" 2>/dev/null; rm -rf "$WORK"' EXIT
mkdir -p "$MNT" "$WORK/config"
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/config" LC_ALL=C

# The package, made once and copied for each run.
make_package() {
    local top="$1" level path i n
    mkdir -p "$top"
    path="$top"
    for ((level = 1; level <= 70; level++)); do
        n=$((level <= 40 ? 28 : 27))
        for ((i = 0; i < n; i++)); do
            mkdir "$path/s$i"
            head -c 16384 /dev/urandom >"$path/s$i/f"
        done
        mkdir "$path/d$level"
        head -c 16384 /dev/urandom >"$path/d$level/f"
        path="$path/d$level"
    done
    # Folders whose owner and mode must come back too, high up and deep down.
    chmod 0750 "$top/d1/s3" "${path%/*}/s1"
    chown 4242:4242 "$top/d1/d2/s5" "$path"
}
make_package "$WORK/package"
(cd "$WORK/package" && find . -type f -exec md5sum {} + | sort) >"$WORK/package.sums"
TOTAL=$(wc -l <"$WORK/package.sums")
# Every entry's kind, mode and owner, and each folder's modification time, as they must be again.
shape() { (cd "$1" 2>/dev/null && find . -printf '%y %m %u:%g %p\n' && find . -type d -printf '%T@ %p\n') | sort; }
shape "$WORK/package" >"$WORK/package.shape"

for case in "${CASES[@]}"; do
    for limit in $LIMITS; do
        umount "$MNT" 2>/dev/null
        size=$([[ $case == filled ]] && echo 40m || echo 24m)
        mount -t tmpfs -o size=$size tmpfs "$MNT" || { echo "tmpfs cannot be mounted here"; exit 2; }
        rm -rf "$WORK/S"
        mkdir -p "$WORK/S" "$MNT/D/p.app"
        cp -a "$WORK/package" "$WORK/S/p.app"
        echo old >"$MNT/D/p.app/old"
        sync
        filler=""
        if [[ $case == filled ]]; then
            (
                while :; do
                    n=$(find "$MNT/D" -path '*/.quillet-*' -type f 2>/dev/null | wc -l)
                    if ((n >= 1500)); then
                        dd if=/dev/zero of="$MNT/filler" bs=1M 2>/dev/null
                        exit 0
                    fi
                    sleep 0.02
                done
            ) &
            filler=$!
        fi
        ulimit_cmd=""
        [[ $limit != default ]] && ulimit_cmd="ulimit -n $limit;"
        bash -c "$ulimit_cmd exec \"\$0\" unsplit \"\$1\" \"\$2\" --dup replace --move" "$JOB" "$MNT/D" "$WORK/S" \
            >"$WORK/records" 2>"$WORK/stderr"
        status=$?
        [[ -n $filler ]] && kill "$filler" 2>/dev/null && wait "$filler" 2>/dev/null
        rm -f "$MNT/filler"
        back=$( (cd "$WORK/S/p.app" 2>/dev/null && find . -type f -exec md5sum {} + | sort) |
            comm -12 - "$WORK/package.sums" | wc -l)
        left=$(find "$MNT/D" -path '*/.quillet-*' -type f 2>/dev/null | wc -l)
        # Files neither back nor under a path the records name.
        unnamed=$(find "$MNT/D" -path '*/.quillet-*' -type f 2>/dev/null |
            awk -v records="$WORK/records" 'BEGIN {
                    while ((getline line < records) > 0)
                        while (match(line, /"\/[^"]*"/)) {
                            named[substr(line, RSTART + 1, RLENGTH - 2)] = 1
                            line = substr(line, RSTART + RLENGTH)
                        }
                }
                { hit = 0; for (at in named) if ($0 == at || index($0, at "/") == 1) { hit = 1; break }
                  if (!hit) n++ }
                END { print n + 0 }')
        shape "$WORK/S/p.app" | comm -3 - "$WORK/package.shape" >"$WORK/differ"
        differ=$(wc -l <"$WORK/differ")
        old=$([[ -f $MNT/D/p.app/old ]] && echo whole || echo MISSING)
        item=$(grep -m1 '^item' "$WORK/records" | cut -f3- | cut -c1-160)
        printf '%-6s limit %-7s back %4d of %d, entries differing %d, left in D %4d, unnamed %4d, old package %s, exit %d: %s\n' \
            "$case" "$limit" "$back" "$TOTAL" "$differ" "$left" "$unnamed" "$old" "$status" "$item"
        ((differ)) && head -4 "$WORK/differ" | cut -c1-150
    done
done

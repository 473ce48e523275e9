#!/bin/bash
# quillet-job under a low open-files limit: a split of 150 folders and a package ends with every item copied (the
# package whole, while the copy's own folders fill the budget) and as many destination folders reported as there are
# on disk; below the least limit a job needs, it is refused before
# anything is made.
set -u
JOB="$1"
ROOT="$(mktemp -d)"
trap 'rm -rf "$ROOT"' EXIT
export XDG_CONFIG_HOME="$ROOT/config" XDG_DATA_HOME="$ROOT/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$ROOT/Src"
failures=0
T=$'\t'
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for ((i = 0; i < 150; i++)); do
    mkdir "$ROOT/Src/d$i" && printf a >"$ROOT/Src/d$i/a" && printf b >"$ROOT/Src/d$i/b"
done
mkdir -p "$ROOT/Src/zz.app/Contents/Res"
printf t >"$ROOT/Src/zz.app/top" && printf i >"$ROOT/Src/zz.app/Contents/Info" && printf r >"$ROOT/Src/zz.app/Contents/Res/r1"

for limit in 64 128; do
    O="$ROOT/out$limit"
    out="$(prlimit --nofile=$limit:$limit "$JOB" split "$ROOT/Src" "$O" --max-items 10 2>"$ROOT/err")"
    rc=$?
    [[ $rc == 0 ]] || fail "limit $limit: exit $rc"
    grep -qx "done${T}301 ok, 0 skipped, 0 failed, 0 not done, 0 left out" <<<"$out" ||
        fail "limit $limit: $(grep '^done' <<<"$out"); first failures: $(grep -m3 '^item.*error' <<<"$out")"
    reported="$(grep -o "Destination Folders Created: [0-9]*" <<<"$out" | grep -o "[0-9]*$")"
    on_disk="$(find "$O" -mindepth 1 -maxdepth 1 -type d | wc -l)"
    [[ "$reported" == "$on_disk" ]] || fail "limit $limit: $reported folders reported, $on_disk on disk"
    copied="$(find "$O" -type f | wc -l)"
    [[ $copied == 303 ]] || fail "limit $limit: $copied files copied"
    package="$(find "$O" -name zz.app)"
    diff -r "$ROOT/Src/zz.app" "$package" >/dev/null || fail "limit $limit: the package arrived as: $(cd "$package" && find .)"
    [[ $failures == 0 ]] && echo "PASS: limit $limit"
done

# The job raises its own soft limit to the hard one for its folders; every cp it starts gets back the limit the job
# was started with, and none of the descriptors the job inherited (a shell's `exec 9<file`): a stand-in first on
# PATH writes down what it got, then copies.
mkdir -p "$ROOT/bin" "$ROOT/Few/d"
printf 'a' >"$ROOT/Few/one" && printf 'b' >"$ROOT/Few/d/two"
printf '#!/bin/sh\nulimit -Sn >>"%s"\n[ -e /proc/$$/fd/9 ] && echo 9 >>"%s"\nexec %s "$@"\n' \
    "$ROOT/limits" "$ROOT/inherited" "$(command -v cp)" >"$ROOT/bin/cp"
chmod 755 "$ROOT/bin/cp"
out="$(PATH="$ROOT/bin:$PATH" prlimit --nofile=64:4096 "$JOB" split "$ROOT/Few" "$ROOT/outFew" --max-items 10 \
    2>&1 9</etc/hostname)"
grep -qx "done${T}2 ok, 0 skipped, 0 failed, 0 not done, 0 left out" <<<"$out" || fail "started programs: $(grep '^done' <<<"$out")"
limits="$(sort -u "$ROOT/limits" 2>/dev/null | tr '\n' ' ')"
[[ "$limits" == "64 " ]] || fail "started programs: cp ran with the soft limits ${limits:-(none ran)}, not 64"
[[ ! -e "$ROOT/inherited" ]] || fail "started programs: cp held the job's inherited descriptor 9"
[[ $failures == 0 ]] && echo "PASS: started programs"

# Too few descriptors for a job: refused by the check, with the reason, and the location never made.
O="$ROOT/out24"
out="$(prlimit --nofile=24:24 "$JOB" split "$ROOT/Src" "$O" --max-items 10 2>&1)"
rc=$?
[[ $rc != 0 ]] || fail "limit 24: the job ran"
grep -q "Raise the open files limit" <<<"$out" || fail "limit 24: no reason given: ${out:0:300}"
[[ ! -e "$O" ]] || fail "limit 24: the location was made"
[[ $failures == 0 ]] && echo "PASS: limit 24"

exit $((failures > 0))

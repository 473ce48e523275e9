#!/bin/bash
# quillet-job with links resolved (--aliases 2 and 3) whose target path runs through links to folders, as in
# /usr/share/doc (cpp/README.Bugs -> ../gcc-12/README.Bugs, gcc-12 -> gcc-12-base): each such link is one item for
# its target, which arrives byte for byte, copy and move; a target outside the source folder is copied, never
# moved.
set -u
JOB="$1"
ROOT="$(mktemp -d)"
trap 'rm -rf "$ROOT"' EXIT
export XDG_CONFIG_HOME="$ROOT/config" XDG_DATA_HOME="$ROOT/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
failures=0
T=$'\t'
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# tree DIR: Docs/a/via -> ../dl/f.txt with dl -> realdir inside the source; Docs/b/out -> ../../outer/ext/g.txt
# with ext -> extreal outside it.
tree() {
    mkdir -p "$1/Docs/a" "$1/Docs/b" "$1/Docs/realdir" "$1/outer/extreal"
    printf 'inside\n' >"$1/Docs/realdir/f.txt"
    printf 'outside\n' >"$1/outer/extreal/g.txt"
    ln -s realdir "$1/Docs/dl"
    ln -s ../dl/f.txt "$1/Docs/a/via"
    ln -s extreal "$1/outer/ext"
    ln -s ../../outer/ext/g.txt "$1/Docs/b/out"
}

for aliases in 2 3; do
    for mode in copy move; do
        name="aliases$aliases-$mode"
        D="$ROOT/$name"
        tree "$D"
        args=(split Docs out --max-items 50 --aliases "$aliases")
        [[ $mode == move ]] && args+=(--move)
        out="$(cd "$D" && "$JOB" "${args[@]}" 2>"$D.err")"
        O="$D/out/Docs   1 of 1"
        for line in "item${T}$O/a/f.txt${T}ok" "item${T}$O/b/g.txt${T}ok"; do
            grep -qxF "$line" <<<"$out" || { fail "$name: no record '$line'"; echo "$out"; cat "$D.err"; }
        done
        cmp -s "$O/a/f.txt" <(printf 'inside\n') || fail "$name: a/f.txt is not the target's bytes"
        cmp -s "$O/b/g.txt" <(printf 'outside\n') || fail "$name: b/g.txt is not the target's bytes"
        # Outside the source: copied, also by a move.
        cmp -s "$D/outer/extreal/g.txt" <(printf 'outside\n') || fail "$name: the outside target changed"
        [[ -L "$D/outer/ext" ]] || fail "$name: the outside link is gone"
        echo "PASS: $name"
    done
done

if [[ $failures -ne 0 ]]; then echo "$failures failure(s)"; exit 1; fi
echo "all passed"

#!/bin/bash
# One split copy of a tree of many small files through quillet-job, as a whole command to time (for instance
# against an older build of quillet-job, run after run in turn), each run into a new location.
#   split_run.sh tree DIR [N]       makes DIR/Src with N small files (default 10,000) in 100 folders
#   split_run.sh run JOB DIR        splits DIR/Src into a new location under DIR/runs (100 items a folder)
#   split_run.sh clean DIR          removes the locations of earlier runs
set -u
case "${1:-}" in
tree)
    DIR="$2"
    N="${3:-10000}"
    mkdir -p "$DIR/Src" "$DIR/runs" "$DIR/config"
    for ((i = 0; i < N; i++)); do
        d="$DIR/Src/d$((i % 100))"
        [[ -d $d ]] || mkdir "$d"
        echo "file $i" >"$d/f$i"
    done
    ;;
run)
    DIR="$3"
    export XDG_CONFIG_HOME="$DIR/config" XDG_DATA_HOME="$DIR/config"
    location="$(mktemp -d "$DIR/runs/XXXXXX")"
    exec "$2" split "$DIR/Src" "$location" --max-items 100 >/dev/null 2>&1
    ;;
clean)
    rm -rf "${2:?}/runs" && mkdir "$2/runs"
    ;;
*)
    echo "usage: split_run.sh tree DIR [N] | run JOB DIR | clean DIR" >&2
    exit 2
    ;;
esac

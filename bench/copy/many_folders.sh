#!/bin/bash
# A split --move of a tree of many folders through quillet-job, as a whole command to time against another build (run
# after run in turn): what an item's end costs must not grow with the number of folders the job makes. Each run
# moves the tree into one new folder and puts it back by a rename, so that runs follow each other on the same tree;
# it prints the copy stage's own time.
#   many_folders.sh tree DIR FOLDERS FILES   makes DIR/Src: FOLDERS folders of FILES small files each (FOLDERS 1:
#                                            one flat folder), for instance 20000 10, 40000 5 or 1 200000
#   many_folders.sh run JOB DIR              syncs, then splits DIR/Src --move into DIR/runs/N, prints
#                                            "copy stage: S s", and puts the tree back at DIR/Src
#                                            (ELSEWHERE=FOLDER: into FOLDER/N instead, FOLDER on another volume, so
#                                            that every file is copied and removed and every folder made and removed)
set -u
case "${1:-}" in
tree)
    DIR="$2"
    FOLDERS="$3"
    FILES="$4"
    mkdir -p "$DIR/Src" "$DIR/runs" "$DIR/config"
    python3 - "$DIR/Src" "$FOLDERS" "$FILES" <<'MAKE'
import os, sys
root, folders, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for d in range(folders):
    folder = root if folders == 1 else os.path.join(root, "d%d" % d)
    if folder != root:
        os.mkdir(folder)
    for f in range(files):
        with open(os.path.join(folder, "f%d" % f), "w") as out:
            out.write("file %d\n" % f)
MAKE
    ;;
run)
    JOB="$2"
    DIR="$3"
    export XDG_CONFIG_HOME="$DIR/config" XDG_DATA_HOME="$DIR/config"
    location="$(mktemp -d "${ELSEWHERE:-$DIR/runs}/XXXXXX")"
    sync
    "$JOB" split "$DIR/Src" "$location" --max-items 100000000 --move >/dev/null 2>"$location.err"
    status=$?
    copy="$(awk '$1 == "Mr_Copy" { print $2 }' "$location.err")"
    # The tree back where it was: the folders the move emptied go, the one it filled takes their place.
    if [[ $status == 0 && -d "$location/Src   1 of 1" && -d "$DIR/Src" ]]; then
        rm -rf "$DIR/Src" && mv "$location/Src   1 of 1" "$DIR/Src" && rm -rf "$location" "$location.err"
        rm -f "$DIR/config/Quillet/Logs/"* # a log of every file each run: a tmpfs would fill
    else
        echo "the job failed (exit $status): see $location.err" >&2
        exit 1
    fi
    echo "copy stage: $copy s"
    ;;
*)
    echo "usage: many_folders.sh tree DIR FOLDERS FILES | run JOB DIR" >&2
    exit 2
    ;;
esac

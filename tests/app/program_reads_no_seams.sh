#!/bin/bash
# The program itself reads no test seam from the environment: seams are set by functions, and only quillet-job's main
# reads variables for them. The only QUILLET_ names the built program may hold are the two it is meant to read.
# usage: program_reads_no_seams.sh PROGRAM
set -u
[ -f "$1" ] || { echo "FAIL: no program at $1"; exit 1; }
names="$(grep -aoE 'QUILLET_[A-Z0-9_]+' "$1" | sort -u)"
unexpected="$(grep -vxE 'QUILLET_RESOURCES|QUILLET_SITE_URL' <<<"$names")"
if [ -n "$unexpected" ]; then
    echo "FAIL: $1 names variables beside QUILLET_RESOURCES and QUILLET_SITE_URL:"
    echo "$unexpected"
    exit 1
fi
echo "PASS: $(wc -w <<<"$names") names, all meant"

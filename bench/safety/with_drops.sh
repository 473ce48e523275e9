#!/bin/bash
# Runs a command while the kernel is made to forget every entry nothing holds open (echo 2 >
# /proc/sys/vm/drop_caches) every 0.3 s beside it, as memory running short does: FAT, exFAT, sshfs and overlays over
# two volumes then number entries anew. Used to check that the test suite holds under it:
#   QUILLET_BUILD_DIR=build bench/safety/with_drops.sh ./test
# INTERVAL=s changes the 0.3. Ends with the command's exit status; the drops stop with it, also on a signal.
# usage: with_drops.sh COMMAND [ARG ...]   (needs root)
set -u
[[ $# -gt 0 ]] || { sed -n '2,7p' "$0"; exit 2; }
INTERVAL="${INTERVAL:-0.3}"
if ! echo 2 >/proc/sys/vm/drop_caches; then
    echo "with_drops.sh: cannot write /proc/sys/vm/drop_caches (root is needed)" >&2
    exit 2
fi
(while :; do echo 2 >/proc/sys/vm/drop_caches; sleep "$INTERVAL"; done) &
dropper=$!
stop() { kill "$dropper" 2>/dev/null && wait "$dropper" 2>/dev/null; }
trap stop EXIT
drops_started=$(date +%s.%N)
# In the background, so that a signal to this script reaches the command at once (as TERM: a command started in the
# background ignores INT) and then stops the drops.
"$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null' INT
trap 'kill -TERM "$child" 2>/dev/null' TERM
while :; do
    wait "$child"
    status=$?
    kill -0 "$child" 2>/dev/null || break
done
echo "with_drops.sh: $(awk -v a="$drops_started" -v b="$(date +%s.%N)" -v i="$INTERVAL" \
    'BEGIN { printf "about %d drops over %.0f s", (b - a) / i, b - a }'), exit $status" >&2
exit $status

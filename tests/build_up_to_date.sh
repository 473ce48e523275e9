#!/bin/bash
# After a build, a second build with nothing changed must do nothing: no step may regenerate, copy or relink on
# every run. Asks ninja for a dry run of everything. The manifest is loaded through a file of our own, so that
# the check of the source globs (which runs on every build and changes nothing when no file was added) does not
# end the dry run with a regeneration of the build files.
# usage: build_up_to_date.sh BUILD_DIR
set -u
BUILD="$1"
MANIFEST="$(mktemp)"
trap 'rm -f "$MANIFEST"' EXIT
printf 'include build.ninja\n' >"$MANIFEST"
out="$(ninja -C "$BUILD" -f "$MANIFEST" -n -d explain 2>&1)"
if ! grep -qx 'ninja: no work to do.' <<<"$out"; then
    echo "FAIL: a build with nothing changed still has work to do (or the build is not up to date):"
    grep -v '^ninja explain: .* is dirty$' <<<"$out" | head -40
    exit 1
fi
echo "PASS: nothing to rebuild"

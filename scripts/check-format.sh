#!/usr/bin/env bash
# Fails when a C++ file differs from what the project's .clang-format makes of it, and names each such file.
# The files are checked in parallel batches; only a batch that fails is looked at file by file, for the names.
set -euo pipefail
cd "$(dirname "$0")/.."

check_batch() {
    clang-format --style=file --dry-run --Werror "$@" >/dev/null 2>&1 && return 0
    local status=0
    for f in "$@"; do
        if ! clang-format --style=file "$f" | cmp -s - "$f"; then
            echo "not formatted: $f (run: clang-format -i $f)"
            status=1
        fi
    done
    return $status
}
export -f check_batch

status=0
report=$(git ls-files -z '*.cpp' '*.h' | xargs -0 -n 40 -P "$(nproc)" bash -c 'check_batch "$@"' _) || status=1
[ -z "$report" ] || sort <<<"$report"
exit $status

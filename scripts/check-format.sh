#!/usr/bin/env bash
# Fails when a C++ file differs from what the project's .clang-format makes of it, and names each such file.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS= read -r -d '' f; do
    if ! clang-format --style=file "$f" | cmp -s - "$f"; then
        echo "not formatted: $f (run: clang-format -i $f)"
        status=1
    fi
done < <(git ls-files -z '*.cpp' '*.h')
exit $status

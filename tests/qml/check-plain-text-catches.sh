#!/usr/bin/env bash
# The plain-text check finds every fault of its fixture, and nothing else: a
# check that stopped seeing would otherwise pass forever.
set -uo pipefail
here=$(dirname "$0")
fixtures=$here/plain-text-fixtures
if output=$(python3 "$here/check-plain-text.py" "$fixtures" 2>&1); then
    echo "FAIL: the check passed a fixture full of faults" >&2
    exit 1
fi
if ! diff -u "$fixtures/expected.txt" - <<<"$output"; then
    echo "FAIL: the check's findings differ from those expected (above)" >&2
    exit 1
fi

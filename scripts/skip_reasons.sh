#!/usr/bin/env bash
# One line per reason for the cases the last ctest run in BUILD_DIR skipped,
# with its count, from the reasons the cases gave.
set -euo pipefail
dir=${1:-build}
log=$dir/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
# gtest prints "FILE:LINE: Skipped" and the reason on the next line. A case
# handed to a child process repeats the child's lines; its own header is no reason.
awk '
    want { if ($0 != "skipped in its own process:") count[$0]++; want = 0; next }
    /: Skipped$/ { want = 1 }
    END { for (reason in count) printf "%d skipped: %s\n", count[reason], reason }
' "$log" | sort -rn

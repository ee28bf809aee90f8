#!/usr/bin/env bash
# Builds the library and runs every test; ends with why cases were skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${CAMBUF_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
status=0
ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure || status=$?
"$root/scripts/skip_reasons.sh" "$dir"
exit "$status"

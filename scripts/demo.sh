#!/usr/bin/env bash
# Builds the library and the cambuf tool only (no tests, no benchmarks) and
# runs the tool's demo on the host device simulator. Arguments go to the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${CAMBUF_DEMO_BUILD_DIR:-$root/build-demo}
"$root/scripts/bootstrap.sh" demo
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAMBUF_BUILD_TESTS=OFF -DCAMBUF_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target cambuf >/dev/null
"$dir/tools/cambuf/cambuf" demo "$@"

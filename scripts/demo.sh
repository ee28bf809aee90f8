#!/usr/bin/env bash
# Builds the library and runs the cambuf tool's demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${CAMBUF_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
"$dir/tools/cambuf/cambuf" demo

#!/usr/bin/env bash
# build.sh BUILD_DIR [cmake options...]: configures and builds
# ($CAMBUF_JOBS compiler jobs, else one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
dir=$1
shift
cmake -S "$root" -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j "${CAMBUF_JOBS:-$(nproc)}"

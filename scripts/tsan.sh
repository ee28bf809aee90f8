#!/usr/bin/env bash
# Builds with ThreadSanitizer and runs the cases whose name contains "Concurrency".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${CAMBUF_TSAN_DIR:-$root/build-tsan}
# TSan's shadow memory layout needs at most 30 bits of mmap randomisation.
bits=$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)
if [ "$bits" -gt 30 ]; then
  if ! sysctl -w vm.mmap_rnd_bits=30 >/dev/null 2>&1; then
    echo "vm.mmap_rnd_bits is $bits and cannot be lowered: ThreadSanitizer cannot run here" >&2
    exit 1
  fi
fi
"$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAMBUF_SANITIZE=thread -DCAMBUF_BUILD_BENCH=OFF
ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure -R Concurrency --no-tests=ignore

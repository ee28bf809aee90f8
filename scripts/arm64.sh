#!/usr/bin/env bash
# arm64.sh [BUILD_DIR]: cross-builds the library and its tests for arm64 and
# runs every test program under qemu user emulation, through ctest and
# directly, shuffled. Installs the cross compiler, the emulator and the arm64
# libraries when they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-arm64}
jobs=${CAMBUF_JOBS:-$(nproc)}

# shellcheck source=install_packages.sh
source "$root/scripts/install_packages.sh"
install_package_lists arm64

cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAMBUF_BUILD_TESTS=ON -DCAMBUF_BUILD_BENCH=OFF -DCAMBUF_BUILD_FUZZ=OFF >/dev/null
cmake --build "$dir" -j "$jobs"

# The emulator ctest runs the programs under; the programs start their
# children under it too.
emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$dir/CMakeCache.txt" | tr ';' ' ')
ctest --test-dir "$dir" -j "$jobs" --output-on-failure
for t in "$dir"/tests/*_tests; do
  # shellcheck disable=SC2086 # the emulator's words
  CAMBUF_TEST_EMULATOR="$emulator" HILOG_DISPLAY_LEVEL=F $emulator "$t" --gtest_shuffle --gtest_brief=1
done

#!/usr/bin/env bash
# arm64.sh [BUILD_DIR]: cross-builds the library and its tests for arm64 and
# runs every test program under qemu user emulation, through ctest and
# directly, shuffled. Installs the cross compiler, the emulator and the arm64
# libraries when they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-arm64}
jobs=${CAMBUF_JOBS:-$(nproc)}

packages=(cmake make pkg-config g++-aarch64-linux-gnu qemu-user-static
  libgtest-dev:arm64 libgmock-dev:arm64 libjsoncpp-dev:arm64 libexpat1-dev:arm64 libpng-dev:arm64)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  log=$(mktemp)
  if ! {
    { dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64; } &&
      $sudo apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
fi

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

#!/usr/bin/env bash
# consumer.sh [BUILD_DIR]: installs the built library into a scratch prefix and
# builds and runs examples/consumer against it twice, through its CMake
# package and through pkg-config.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
cmake --install "$dir" --prefix "$prefix" >/dev/null
cmake -S "$root/examples/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
echo "consumer built with find_package(CameraBuffer):"
HILOG_DISPLAY_LEVEL=F CAMBUF_DEVICE_ROOT=$work/device "$work/cmake/consumer"
"$root/examples/consumer/build_with_pkg_config.sh" "$prefix" "$work/consumer-pkg-config"
echo "consumer built with pkg-config:"
HILOG_DISPLAY_LEVEL=F CAMBUF_DEVICE_ROOT=$work/device "$work/consumer-pkg-config"

#!/usr/bin/env bash
# consumer.sh [BUILD_DIR]: installs the built library into a scratch prefix and
# builds and runs examples/consumer against it twice, through its CMake
# package (then installed with cmake --install and run from its own prefix)
# and through pkg-config; runs the installed cambuf's demo. The library's
# component alone offers pkg-config nothing of the simulator.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
cmake --install "$dir" --prefix "$prefix" >/dev/null
# The one setting an installed consumer needs: cmake --install keeps the
# run path to the library's prefix instead of stripping it.
cmake -S "$root/examples/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_INSTALL_RPATH_USE_LINK_PATH=ON >/dev/null
cmake --build "$work/cmake" >/dev/null
echo "consumer built with find_package(CameraBuffer):"
HILOG_DISPLAY_LEVEL=F CAMBUF_DEVICE_ROOT=$work/device "$work/cmake/consumer"
cmake --install "$work/cmake" --prefix "$work/installed" >/dev/null
echo "consumer installed with cmake --install, run from its prefix:"
HILOG_DISPLAY_LEVEL=F CAMBUF_DEVICE_ROOT=$work/device "$work/installed/bin/consumer"
"$root/examples/consumer/build_with_pkg_config.sh" "$prefix" "$work/consumer-pkg-config"
echo "consumer built with pkg-config:"
HILOG_DISPLAY_LEVEL=F CAMBUF_DEVICE_ROOT=$work/device "$work/consumer-pkg-config"

# The installed tool, from the prefix, on the installed libraries.
HILOG_DISPLAY_LEVEL=F "$prefix/bin/cambuf" demo --out "$work/demo" >"$work/demo.log" 2>&1 ||
  { cat "$work/demo.log" >&2; echo "consumer: the installed cambuf demo failed" >&2; exit 1; }
summary=$(grep 'checks passed' "$work/demo.log") || { echo "consumer: the installed cambuf demo printed no summary" >&2; exit 1; }
echo "the installed cambuf: $(tr -s ' ' <<<"$summary")"

cmake --install "$dir" --prefix "$work/library-only" --component library >/dev/null
if ! PKG_CONFIG_PATH=$work/library-only/lib/pkgconfig pkg-config --exists camera_buffer ||
  PKG_CONFIG_PATH=$work/library-only/lib/pkgconfig pkg-config --exists camera_buffer_devsim; then
  echo "consumer: the library component alone must offer camera_buffer and not camera_buffer_devsim" >&2
  exit 1
fi
echo "the library component alone: pkg-config finds camera_buffer, not the simulator"

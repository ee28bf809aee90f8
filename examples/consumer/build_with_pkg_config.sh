#!/usr/bin/env bash
# build_with_pkg_config.sh PREFIX OUT: the same consumer built through pkg-config.
set -euo pipefail
prefix=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Werror "$here/main.cpp" -o "$out" \
  $(pkg-config --cflags --libs camera_buffer_devsim camera_buffer)

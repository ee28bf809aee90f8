#!/usr/bin/env bash
# arm64-kernel.sh: prints the path of a small arm64 kernel Image built from
# Debian's linux-source-6.12 with allnoconfig and scripts/kernel/arm64.config.
# The Image is kept outside the checkout ($CAMBUF_ARM64_KERNEL_CACHE, else
# ${XDG_CACHE_HOME:-~/.cache}/camera_buffer/arm64-kernel) under a key of the
# source version and the fragment's hash, so a second run builds nothing.
# CAMBUF_JOBS compiler jobs (6: the machines are shared).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fragment=$root/scripts/kernel/arm64.config
# shellcheck source=install_packages.sh
source "$root/scripts/install_packages.sh"
install_package_lists arm64-kernel
source_package=$(package_list arm64-kernel | grep '^linux-source-')

version=$(dpkg-query -W -f='${Version}' "$source_package")
key="$version-$(sha256sum "$fragment" | cut -c1-16)"
cache=${CAMBUF_ARM64_KERNEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/camera_buffer/arm64-kernel}/$key
image=$cache/Image
if [ -f "$image" ]; then
  echo "$image"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/cambuf-kernel.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "unpacking $source_package $version" >&2
tar -xf "/usr/src/$source_package.tar.xz" -C "$work"
tree=$(echo "$work"/linux-source-*)
make_args=(-C "$tree" ARCH=arm64 CROSS_COMPILE=aarch64-linux-gnu- -s)
make "${make_args[@]}" allnoconfig >&2
(cd "$tree" && ./scripts/kconfig/merge_config.sh -m .config "$fragment") >&2
make "${make_args[@]}" olddefconfig >&2
# A fragment line the dependencies dropped would give a kernel without it.
while IFS= read -r line; do
  case "$line" in CONFIG_*) grep -qx "$line" "$tree/.config" || { echo "kernel config lost $line" >&2; exit 1; } ;; esac
done <"$fragment"
echo "building the arm64 kernel" >&2
make "${make_args[@]}" -j "${CAMBUF_JOBS:-6}" Image >&2
mkdir -p "$cache"
cp "$tree/arch/arm64/boot/Image" "$image.part"
cp "$tree/.config" "$cache/config"
mv "$image.part" "$image"
echo "$image"

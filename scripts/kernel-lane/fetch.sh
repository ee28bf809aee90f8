#!/usr/bin/env bash
# fetch.sh CACHE_DIR KERNEL_PACKAGE BUSYBOX_PACKAGE: downloads the kernel and
# busybox packages by name (PACKAGE:ARCH for another architecture's; kernel
# "-" for none, when the lane builds its own) and unpacks what the lane uses
# of them into CACHE_DIR (the kernel's /boot, busybox's /bin); prints the
# paths of the kernel image (an empty line for none) and of busybox. What is
# unpacked once is not fetched again.
set -euo pipefail
# shellcheck source=../install_packages.sh
source "$(dirname "$0")/../install_packages.sh"
cache=$1 kernel_pkg=$2 busybox_pkg=$3
mkdir -p "$cache/debs"
cd "$cache/debs"

# Downloads one package into the current folder unless it is there; prints
# the file name. The sandbox user cannot write into a root-owned cache.
download() {
    local pkg=$1 deb
    deb=$(find . -maxdepth 1 -name "${pkg%:*}_*.deb" -print -quit)
    [[ -n $deb ]] && { echo "$deb"; return 0; }
    apt-get download -q=2 -o APT::Sandbox::User=root "$pkg" >/dev/null 2>&1 || {
        refresh_package_lists >/dev/null 2>&1
        apt-get download -q=2 -o APT::Sandbox::User=root "$pkg" >/dev/null
    }
    deb=$(find . -maxdepth 1 -name "${pkg%:*}_*.deb" -print -quit)
    # Called inside $(...), where a failure would not stop the script.
    [[ -n $deb ]] || { echo "fetch.sh: $pkg did not download" >&2; return 1; }
    echo "$deb"
}

# unpack PACKAGE DEST MEMBER...: the package's MEMBERs in DEST, once.
unpack() {
    local pkg=$1 dest=$2 deb
    shift 2
    [[ -e $dest/.unpacked ]] && return 0
    deb=$(download "$pkg") || exit 1
    rm -rf "$dest"
    mkdir -p "$dest"
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$dest" "$@"
    rm -f "$deb"
    touch "$dest/.unpacked"
}

# The kernel package may be a meta-package naming the versioned image.
if [[ $kernel_pkg != - && ! -e $cache/kernel/.unpacked ]]; then
    deb=$(download "$kernel_pkg") || exit 1
    image_pkg=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -n 's/^ *\(linux-image-[^ ]*\).*/\1/p' | head -n1)
    [[ -z $image_pkg ]] || rm -f "$deb"
    unpack "${image_pkg:-$kernel_pkg}" "$cache/kernel" ./boot
fi
unpack "$busybox_pkg" "$cache/busybox" ./bin

if [[ $kernel_pkg != - ]]; then
    find "$cache/kernel/boot" -name 'vmlinuz-*' -print -quit
else
    echo
fi
echo "$cache/busybox/bin/busybox"

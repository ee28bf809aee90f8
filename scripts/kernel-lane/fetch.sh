#!/usr/bin/env bash
# fetch.sh CACHE_DIR KERNEL_PACKAGE BUSYBOX_PACKAGE: downloads the kernel and
# busybox packages by name into CACHE_DIR and unpacks them there; prints the
# paths of the kernel image and of busybox. A package already unpacked is not
# fetched again.
set -euo pipefail
cache=$1 kernel_pkg=$2 busybox_pkg=$3
mkdir -p "$cache/debs"
cd "$cache/debs"

# Downloads one package unless a .deb of it is cached; prints the file name.
fetch() {
    local pkg=$1 deb
    deb=$(ls "${pkg}"_*.deb 2>/dev/null | head -n1 || true)
    if [[ -z $deb ]]; then
        apt-get download -q=2 -o APT::Sandbox::User=root "$pkg" >/dev/null 2>&1 || {
            apt-get update -q=2 >/dev/null 2>&1
            apt-get download -q=2 -o APT::Sandbox::User=root "$pkg" >/dev/null
        }
        deb=$(ls "${pkg}"_*.deb | head -n1)
    fi
    echo "$deb"
}

unpack() {
    local deb=$1 dest=$2
    if [[ ! -e $dest/.unpacked ]]; then
        rm -rf "$dest"
        mkdir -p "$dest"
        dpkg-deb -x "$deb" "$dest"
        touch "$dest/.unpacked"
    fi
}

# The kernel package may be a meta-package naming the versioned image.
deb=$(fetch "$kernel_pkg")
image_pkg=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -n 's/^ *\(linux-image-[^ ]*\).*/\1/p' | head -n1)
[[ -n $image_pkg ]] && deb=$(fetch "$image_pkg")
unpack "$deb" "$cache/kernel"
unpack "$(fetch "$busybox_pkg")" "$cache/busybox"

vmlinuz=$(ls "$cache"/kernel/boot/vmlinuz-* | head -n1)
echo "$vmlinuz"
echo "$cache/busybox/bin/busybox"

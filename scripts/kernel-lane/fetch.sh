#!/usr/bin/env bash
# fetch.sh CACHE_DIR KERNEL_PACKAGE BUSYBOX_PACKAGE [MODULE...]: downloads the
# kernel and busybox packages by name (PACKAGE:ARCH for another
# architecture's; kernel "-" for none, when the lane builds its own) and
# unpacks what the lane uses of them into CACHE_DIR (the kernel's /boot and
# the MODULEs with the modules they depend on, busybox's /bin); prints the
# paths of the kernel image (an empty line for none), of busybox and of the
# modules' root (a lib/modules/VERSION tree with its modules.dep; an empty
# line for none). What is unpacked once is not fetched again.
set -euo pipefail
# shellcheck source=../install_packages.sh
source "$(dirname "$0")/../install_packages.sh"
cache=$1 kernel_pkg=$2 busybox_pkg=$3
shift 3
modules=("$@")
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

# keep_modules DEST MODULE...: the MODULEs of the kernel unpacked in DEST,
# and every module they need (the package has no modules.dep: each module
# names its own in its "depends" field), stay under DEST/lib/modules with a
# modules.dep made over just them; the package's other modules go.
keep_modules() {
    local dest=$1 all=$1/all modules_dir tree version name file needs needs_list
    shift
    # Packages of a merged /usr keep them under usr/lib.
    modules_dir=$(find "$all/lib/modules" "$all/usr/lib/modules" -mindepth 1 -maxdepth 1 -type d -print -quit 2>/dev/null)
    [[ -n $modules_dir ]] || { echo "fetch.sh: the kernel package has no modules" >&2; return 1; }
    version=$(basename "$modules_dir")
    declare -A path=() kept=()
    while IFS= read -r file; do
        name=$(basename "$file")
        name=${name%%.ko*}
        path[${name//-/_}]=$file
    done < <(find "$modules_dir" -name '*.ko*')
    local queue=("$@")
    while [[ ${#queue[@]} -gt 0 ]]; do
        name=${queue[0]//-/_}
        queue=("${queue[@]:1}")
        [[ -z ${kept[$name]:-} ]] || continue
        file=${path[$name]:-}
        [[ -n $file ]] || { echo "fetch.sh: the kernel package has no module $name" >&2; return 1; }
        kept[$name]=1
        tree=$dest/lib/modules/$version/${file#"$modules_dir/"}
        # Called left of ||, so errexit is off here: each step says its failure.
        mkdir -p "$(dirname "$tree")" && cp "$file" "$tree" || return 1
        needs=$(modinfo -F depends "$file") || { echo "fetch.sh: modinfo cannot read $file" >&2; return 1; }
        if [[ -n $needs ]]; then
            IFS=, read -r -a needs_list <<<"$needs"
            queue+=("${needs_list[@]}")
        fi
    done
    # The lists depmod reads beside the modules, where the package has them.
    find "$modules_dir" -maxdepth 1 -name 'modules.*' -type f -exec cp -t "$dest/lib/modules/$version" {} + || return 1
    rm -rf "$all"
    depmod -b "$dest" "$version"
}

# The kernel package may be a meta-package naming the versioned image. The
# folder is named by what is kept of it, so that a cache made for another
# list is not taken for this one.
kernel_dir=$cache/kernel-$(printf '%s\n' boot "${modules[@]}" | sha256sum | cut -c1-12)
if [[ $kernel_pkg != - && ! -e $kernel_dir/.unpacked ]]; then
    deb=$(download "$kernel_pkg") || exit 1
    image_pkg=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -n 's/^ *\(linux-image-[^ ]*\).*/\1/p' | head -n1)
    [[ -z $image_pkg ]] || rm -f "$deb"
    rm -rf "$kernel_dir"
    mkdir -p "$kernel_dir/all"
    deb=$(download "${image_pkg:-$kernel_pkg}") || exit 1
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$kernel_dir/all"
    rm -f "$deb"
    mv "$kernel_dir/all/boot" "$kernel_dir/boot"
    keep_modules "$kernel_dir" "${modules[@]}" || exit 1
    touch "$kernel_dir/.unpacked"
fi
unpack "$busybox_pkg" "$cache/busybox" ./bin

if [[ $kernel_pkg != - ]]; then
    find "$kernel_dir/boot" -name 'vmlinuz-*' -print -quit
else
    echo
fi
echo "$cache/busybox/bin/busybox"
if [[ $kernel_pkg != - && ${#modules[@]} -gt 0 ]]; then
    echo "$kernel_dir"
else
    echo
fi

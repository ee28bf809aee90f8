#!/usr/bin/env bash
# make-initramfs.sh --out FILE --busybox FILE --loader FILE --lib-path DIRS
#                   --init FILE [--build DIR] [--modules DIR] PROGRAM...
# Packs a busybox initramfs that runs INIT as /init, with each PROGRAM in
# /lane, the shared libraries they need (looked up in the build folder's
# libraries first, then in the colon-separated DIRS) in /lib, and LOADER at
# the interpreter path the programs name, and DIR's lib/modules tree (kernel
# modules with their modules.dep) as the guest's. Nothing here is tied to one
# architecture: readelf reads any ELF, and the caller names the loader and
# the library folders of the guest's architecture.
set -euo pipefail
out="" busybox="" loader="" lib_path="" init="" build="" modules=""
programs=()
while [[ $# -gt 0 ]]; do
    case $1 in
        --out) out=$2; shift 2 ;;
        --busybox) busybox=$2; shift 2 ;;
        --loader) loader=$2; shift 2 ;;
        --lib-path) lib_path=$2; shift 2 ;;
        --init) init=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --modules) modules=$2; shift 2 ;;
        *) programs+=("$1"); shift ;;
    esac
done
for need in out busybox loader init; do
    [[ -n ${!need} ]] || { echo "make-initramfs.sh: --$need is required" >&2; exit 2; }
done
[[ ${#programs[@]} -gt 0 ]] || { echo "make-initramfs.sh: no program given" >&2; exit 2; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,sbin,lib,lane,proc,sys,dev,tmp,etc}

# The build's own shared libraries come before the system's.
search=()
if [[ -n $build ]]; then
    while IFS= read -r dir; do search+=("$dir"); done < <(find "$build" -name '*.so*' -type f -printf '%h\n' | sort -u)
fi
IFS=: read -r -a system_dirs <<<"$lib_path"
search+=("${system_dirs[@]}")

declare -A copied=()
copy_needed() {
    local elf=$1 lib dir found dynamic
    # Read first: a readelf failing inside the loop's input would pack the
    # program without its libraries.
    dynamic=$(readelf -d "$elf")
    while read -r lib; do
        [[ -n ${copied[$lib]:-} ]] && continue
        found=""
        for dir in "${search[@]}"; do
            if [[ -e $dir/$lib ]]; then found=$dir/$lib; break; fi
        done
        [[ -n $found ]] || { echo "make-initramfs.sh: $lib (needed by $elf) not found" >&2; exit 1; }
        copied[$lib]=1
        cp -L "$found" "$root/lib/$lib"
        copy_needed "$found"
    done < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")
}

interp=""
for program in "${programs[@]}"; do
    cp -L "$program" "$root/lane/"
    copy_needed "$program"
    [[ -n $interp ]] || interp=$(readelf -l "$program" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
done
if [[ -n $interp ]]; then
    mkdir -p "$root$(dirname "$interp")"
    cp -L "$loader" "$root$interp"
fi

[[ -z $modules ]] || cp -r "$modules/lib/modules" "$root/lib/"

# The applets are linked by the guest itself (busybox --install), so a
# busybox of another architecture need not run here.
cp "$busybox" "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
cp "$init" "$root/init"
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$out"

#!/usr/bin/env bash
# kernel-lane.sh [BUILD_DIR]: runs the library's kernel-facing tests on a real
# Linux kernel with DMA-buf heaps, in a virtual machine ($CAMBUF_LANE_ARCH:
# x86_64 by default, or aarch64, whose settings are in kernel-lane/aarch64.sh).
#   fetch  - Debian's 6.12 kernel and busybox-static, by package name, into a
#            cache outside the checkout ($CAMBUF_KERNEL_CACHE, else
#            ${XDG_CACHE_HOME:-~/.cache}/camera_buffer/kernel-lane);
#            qemu, cpio, binutils, kmod and libdrm-dev (and the guest
#            architecture's package lists) installed when missing
#   build  - the guest programs, in BUILD_DIR (default build/)
#   pack   - an initramfs of those programs, their libraries and loader
#   boot   - KVM first, briefly (CAMBUF_LANE_KVM=0 skips it); emulation (TCG)
#            when the guest did not boot under KVM; a guest that stopped
#            reporting is named with the last step it began
#   check  - every guest step ran what tests/kernel/expected-steps.txt says,
#            the conformance answers equal the simulator's but for the
#            differences listed with their answers, and the kernel's log has
#            no warning the allow-list does not cover (kernel-lane/check.sh)
#   faults - where the kernel has fault injection (arm64): every step of the
#            fault sweep as tests/kernel/fault-steps.txt expects, nothing left
# One line per step here; the guest's whole console in BUILD_DIR/kernel-lane/console.log,
# whose earlier outputs each run removes first.
# Exit 0 only when the guest reported and every check passed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lane=$root/scripts/kernel-lane
# shellcheck source=install_packages.sh
source "$root/scripts/install_packages.sh"
cache=${CAMBUF_KERNEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/camera_buffer/kernel-lane}
jobs=${CAMBUF_JOBS:-6}

# What differs between guest architectures.
arch=${CAMBUF_LANE_ARCH:-x86_64}
busybox_package="busybox-static"
default_build=$root/build
cmake_args=()
check_args=()
arch_lists=()
fault_sweep=""
guest_modules=()
kernel_append=""
case $arch in
    x86_64)
        kernel_package="linux-image-6.12-amd64"
        qemu="qemu-system-x86_64"
        qemu_package="qemu-system-x86"
        qemu_args="-smp 2"
        kvm_args="-enable-kvm -cpu host"
        console="ttyS0"
        loader="/lib64/ld-linux-x86-64.so.2"
        lib_path="/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu"
        guest_modules=(vivid vgem)  # the drivers that import the library's buffers, modules in this kernel
        ;;
    aarch64)
        # shellcheck source=kernel-lane/aarch64.sh
        source "$lane/aarch64.sh"
        ;;
    *) echo "kernel-lane: no guest for $arch" >&2; exit 2 ;;
esac
build=$(mkdir -p "${1:-$default_build}" && cd "${1:-$default_build}" && pwd)
out=$build/kernel-lane
rm -rf "$out"
mkdir -p "$out"
programs=(tests/devsim_tests tests/kernel/kernel_conformance tests/kernel/kernel_road tests/kernel/kernel_front_door
    tests/kernel/kernel_v4l2 tests/kernel/kernel_drm
    tests/kernel/kernel_fault_sweep)

started=$SECONDS
step_start=$SECONDS
say() {
    printf 'kernel-lane: %-8s %s (%ds)\n' "$1" "$2" $((SECONDS - step_start))
    step_start=$SECONDS
}
fail() {
    printf 'kernel-lane: %-8s FAILED: %s\n' "$1" "$2" >&2
    exit 1
}

# fetch
fetched=$("$lane/fetch.sh" "$cache" "$kernel_package" "$busybox_package" "${guest_modules[@]}") ||
    fail fetch "see the messages above"
vmlinuz=$(sed -n 1p <<<"$fetched")
busybox=$(sed -n 2p <<<"$fetched")
modules=$(sed -n 3p <<<"$fetched")
# kmod: depmod for the guest's modules; libdrm-dev: the DRM program's uapi headers.
{ install_packages "$qemu_package" cpio binutils kmod libdrm-dev && install_package_lists "${arch_lists[@]}"; } ||
    fail fetch "the lane's packages did not install"
say fetch "${vmlinuz:+$(basename "$vmlinuz"), }busybox, $("$qemu" --version | head -n1) from $cache"

# kernel: built here when no package has one with the heaps
if [[ -z $vmlinuz ]]; then
    vmlinuz=$(kernel_image 2>"$out/kernel.log") || fail kernel "see $out/kernel.log"
    say kernel "$vmlinuz"
fi

# build
"$root/scripts/bootstrap.sh"
{ cmake -S "$root" -B "$build" "${cmake_args[@]}" >/dev/null &&
    cmake --build "$build" -j "$jobs" --target "${programs[@]##*/}"; } \
    >"$out/build.log" 2>&1 || fail build "see $out/build.log"
say build "${programs[*]##*/} in $build"

# pack
"$lane/make-initramfs.sh" --out "$out/initramfs.gz" --busybox "$busybox" --init "$root/tests/kernel/guest-init.sh" \
    --loader "$loader" --lib-path "$lib_path" \
    --build "$build" ${modules:+--modules "$modules"} "${programs[@]/#/$build/}" || fail pack "the initramfs could not be made"
say pack "$out/initramfs.gz, $(du -h "$out/initramfs.gz" | cut -f1)"

# boot
# CAMBUF_LANE_KVM=0 skips the KVM attempt where it is known to fail.
[[ ${CAMBUF_LANE_KVM:-1} != 0 ]] || kvm_args=""
accel=$("$lane/boot.sh" --qemu "$qemu $qemu_args" --kvm "$kvm_args" \
    --kvm-bound "${CAMBUF_KVM_BOUND:-60}" --tcg-bound "${CAMBUF_TCG_BOUND:-300}" \
    --kernel "$vmlinuz" --initrd "$out/initramfs.gz" --append "console=$console quiet $kernel_append" --log "$out/console.log") ||
    fail boot "see the line above"
say boot "guest ran under $accel, console in $out/console.log"

# check
"$lane/check.sh" "$out/console.log" "$build/tests/kernel/kernel_conformance" \
    "$root/tests/kernel/expected-differences.txt" "$out" --contract "$build/tests/devsim_tests" \
    --steps "$root/tests/kernel/expected-steps.txt" --kernel-messages "$root/tests/kernel/kernel-messages.txt" \
    "${check_args[@]}" || fail check "see above and $out/console.log"
say check "every guest step passed"
if [[ -n $fault_sweep ]]; then
    "$lane/check-faults.sh" "$out/console.log" "$root/tests/kernel/fault-steps.txt" ||
        fail faults "see above and $out/console.log"
    say faults "every step of the fault sweep as tests/kernel/fault-steps.txt expects"
fi
printf 'kernel-lane: done in %ds\n' $((SECONDS - started))

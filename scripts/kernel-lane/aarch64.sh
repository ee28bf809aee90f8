# shellcheck shell=bash disable=SC2034,SC2154  # read by and reading kernel-lane.sh
# Sourced by kernel-lane.sh for the arm64 guest: qemu's virt machine with a
# Cortex-A57 (64-byte data lines, as the devices have), the small kernel
# scripts/arm64-kernel.sh builds (Debian's arm64 kernels have no DMA-buf
# heaps; this one has the system heap and a 64 MiB CMA heap), and the guest
# programs cross-built with cmake/aarch64-linux-gnu.cmake.
kernel_package="-"
busybox_package="busybox-static:arm64"
qemu="qemu-system-aarch64"
qemu_package="qemu-system-arm"
qemu_args="-M virt -cpu cortex-a57 -smp 2"
kvm_args=""  # no KVM for another architecture: emulation only
# Its kernel has fault injection: the fault sweep runs there.
fault_sweep=1
console="ttyAMA0"
loader="/lib/ld-linux-aarch64.so.1"
lib_path="/lib/aarch64-linux-gnu:/usr/lib/aarch64-linux-gnu:/usr/aarch64-linux-gnu/lib"
default_build=$root/build-arm64
# The arm64 lane's configuration, so that it shares its build with scripts/arm64.sh.
cmake_args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCAMBUF_BUILD_TESTS=ON -DCAMBUF_BUILD_BENCH=OFF -DCAMBUF_BUILD_FUZZ=OFF)
# The simulator's conformance answers come from the same arm64 program.
check_args=(--arch aarch64 --runner "qemu-aarch64-static -cpu cortex-a57" --cma)
cache=$cache/aarch64

# The cross toolchain, the user-mode emulator and the arm64 libraries the
# build links: the arm64 lane's list.
arch_lists=(arm64)

# The kernel Image, built once per source version and fragment.
kernel_image() {
    "$root/scripts/arm64-kernel.sh"
}
# vivid is built in: its instances come from the command line. 0 single-planar
# and 1 multi-planar, both vmalloc; 2 single-planar on contiguous DMA memory.
# loglevel=3 keeps the fault sweep's injected failures off the console.
kernel_append="loglevel=3 vivid.n_devs=3 vivid.node_types=0x101,0x101,0x101 vivid.multiplanar=1,2,1 vivid.allocators=0,0,1"

#!/bin/sh
# /init of the kernel lane's guest. Makes the library's heap nodes, runs each
# program of /lane between "@@lane begin NAME" and "@@lane end NAME rc=N"
# lines on the console, then prints the kernel's log (step kernel-messages)
# and "@@lane done", and powers off. A step that expects kernel warnings
# writes "@@lane kmsg-allow-begin NAME" and "@@lane kmsg-allow-end NAME" to
# /dev/kmsg around them (scripts/kernel-lane/check.sh). Written for busybox
# sh; nothing in it is tied to one architecture.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t debugfs debugfs /sys/kernel/debug
mount -t tmpfs tmp /tmp
# Kernel messages would break into the programs' lines on the console (a CMA
# refusal prints one): they are printed after the last step instead.
dmesg -n 1

# The library opens its heaps by their vendor names: each is a node onto the
# upstream system heap, except two kept for the refusal cases: misc_heap is a
# node the kernel refuses to open, iris_heap has no node.
dev=$(cat /sys/class/dma_heap/system/dev)
major=${dev%:*}
minor=${dev#*:}
for heap in system_heap carveout_heap sec_heap tiny_heap protect_heap tui_heap ispnn_heap aod_heap cpa_heap; do
    mknod -m 600 "/dev/dma_heap/$heap" c "$major" "$minor"  # the mode devtmpfs gives the upstream node
done
mknod -m 600 /dev/dma_heap/misc_heap c "$major" $((minor + 100))

export GTEST_COLOR=no LD_LIBRARY_PATH=/lib HOME=/tmp TMPDIR=/tmp CAMBUF_DEVICE_ROOT=/tmp/cambuf-device HILOG_DISPLAY_LEVEL=F
cd /tmp || exit 1
echo "@@lane kernel $(uname -r) $(uname -m), $(grep -c ^processor /proc/cpuinfo) cpus, up after $(cut -d' ' -f1 /proc/uptime) s"

step() {
    name=$1
    shift
    echo "@@lane begin $name"
    if [ -x "$1" ]; then
        "$@"
        rc=$?
    else
        echo "$1 is not in the guest"
        rc=127
    fi
    echo "@@lane end $name rc=$rc"
}

# The contract cases that run on a real kernel, by the prefix the program names them with.
prefix=$(/lane/devsim_tests --lane-list | sed -n 's/^prefix //p')
step devsim-contract /lane/devsim_tests --gtest_filter="*${prefix:-no-prefix-listed}*"
step conformance /lane/kernel_conformance
# The road checks the lines the library logs for what the kernel refuses.
step road /bin/env HILOG_DISPLAY_LEVEL=E HILOG_FILE=/tmp/road-log.txt /lane/kernel_road --gtest_filter='-*BoundedHeap*'
step front-door /lane/kernel_front_door
# A kernel with a CMA heap (the arm64 guest's): misc_heap, the heap of
# contiguous buffers, becomes a node onto it, and the bounded heap's rules
# and road run there.
if [ -e /sys/class/dma_heap/reserved/dev ]; then
    dev=$(cat /sys/class/dma_heap/reserved/dev)
    rm /dev/dma_heap/misc_heap
    mknod -m 600 /dev/dma_heap/misc_heap c "${dev%:*}" "${dev#*:}"
    cma_bytes=$(($(sed -n 's/^CmaTotal: *\([0-9]*\) kB/\1/p' /proc/meminfo) * 1024))
    echo "@@lane cma $(grep '^Cma' /proc/meminfo | tr -s ' \n' ' ' | sed 's/ $//')"
    step conformance-cma /lane/kernel_conformance --cma
    step road-cma /bin/env HILOG_DISPLAY_LEVEL=E HILOG_FILE=/tmp/road-cma-log.txt CAMBUF_LANE_CMA_BYTES=$cma_bytes \
        /lane/kernel_road --gtest_filter='*BoundedHeap*'
fi
# Real drivers import the library's buffers. A packaged kernel has them as
# modules (the lane packs them with their modules.dep); the lane's own kernel
# has them built in, its vivid instances set on the command line.
if [ -d /lib/modules ]; then
    modprobe vivid n_devs=2 node_types=0x101,0x101 multiplanar=1,2
    modprobe vgem
fi
step v4l2 /lane/kernel_v4l2
step drm /lane/kernel_drm
# A kernel with fault injection (the arm64 guest's): the sweep fails each
# kernel allocation of its thread in turn. Every allocation counts, sleeping
# or not, highmem or not, of any order; an injected failure prints no trace,
# and the sweep is a region of the kernel log's allow-list.
if [ -d /sys/kernel/debug/fail_page_alloc ]; then
    for attr in failslab fail_page_alloc; do
        echo N >/sys/kernel/debug/$attr/ignore-gfp-wait
        echo 0 >/sys/kernel/debug/$attr/verbose
        echo 0 >/sys/kernel/debug/$attr/verbose_ratelimit_interval_ms
    done
    echo N >/sys/kernel/debug/fail_page_alloc/ignore-gfp-highmem
    echo 0 >/sys/kernel/debug/fail_page_alloc/min-order
    echo "@@lane kmsg-allow-begin fault-sweep" >/dev/kmsg
    step fault-sweep /lane/kernel_fault_sweep
    echo "@@lane kmsg-allow-end fault-sweep" >/dev/kmsg
fi
step kernel-messages /bin/dmesg
echo "@@lane done after $(cut -d' ' -f1 /proc/uptime) s"
poweroff -f

#!/usr/bin/env bash
# arm64-guest.sh [BUILD_DIR]: boots the small arm64 kernel (arm64-kernel.sh)
# under qemu-system-aarch64 -M virt with an initramfs of busybox, the test
# programs of the arm64 build and the tools they start, the arm64 libraries
# these load and the source tree's tests/ (data some programs read), all at
# their own paths; runs each test program there and fails unless every one
# passed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath "${1:-$root/build-arm64}")
programs=("$dir"/tests/*_tests)
tools=$(find "$dir/tools" -type f -executable)

packages=(qemu-system-arm qemu-user-static busybox-static:arm64 binutils-aarch64-linux-gnu cpio gzip)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]}"
  { dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64; } >/dev/null
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; } >/dev/null
fi
kernel=$("$root/scripts/arm64-kernel.sh")

work=$(mktemp -d "${TMPDIR:-/tmp}/cambuf-guest.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/root
mkdir -p "$tree"/{bin,proc,sys,dev,tmp,programs}
chmod 1777 "$tree/tmp" # the initramfs is writable memory already: programs may live below /tmp
cp /bin/busybox "$tree/bin/busybox"
place() { # a file at its own path, without debug information
  mkdir -p "$tree$(dirname "$1")"
  cp -L "$1" "$tree$1"
  case "$1" in *.so* | */tests/*_tests | */tools/*) aarch64-linux-gnu-strip --strip-debug "$tree$1" ;; esac
}
for program in "${programs[@]}" $tools; do
  place "$program"
  # The arm64 loader says what it would load, build-tree libraries included.
  LD_TRACE_LOADED_OBJECTS=1 qemu-aarch64-static "$program" | awk '$2 == "=>" {print $3} $1 ~ /^\// {print $1}' |
    while read -r library; do [ -e "$tree$library" ] || place "$library"; done
done
for program in "${programs[@]}"; do
  ln -s "$program" "$tree/programs/$(basename "$program")"
done
mkdir -p "$tree$root"
cp -r "$root/tests" "$tree$root/tests"

# Arguments for every test program in the guest, e.g. a --gtest_filter.
echo "${CAMBUF_GUEST_ARGS:---gtest_brief=1}" >"$tree/arguments"
cat >"$tree/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
echo "guest-heaps $(ls /dev/dma_heap 2>/dev/null | tr '\n' ' ')"
for program in /programs/*; do
  HILOG_DISPLAY_LEVEL=F TMPDIR=/tmp "$program" --gtest_color=no $(cat /arguments)
  echo "guest-result $(basename "$program") $?"
done
poweroff -f
EOF
chmod +x "$tree/init"
(cd "$tree" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initrd.img"

log=$dir/arm64-guest.log
start=$(date +%s)
# cortex-a57: the devices' 64-byte data lines; 1 GiB leaves room for the
# 64 MiB CMA area beside the tests.
timeout 600 qemu-system-aarch64 -M virt -cpu cortex-a57 -smp 2 -m 1G -nographic -no-reboot -nic none \
  -kernel "$kernel" -initrd "$work/initrd.img" \
  -append 'console=ttyAMA0 quiet loglevel=3 panic=-1 rdinit=/init' </dev/null >"$log" || true
grep -a -E '^(guest-|\[  FAILED  \] )' "$log" || tail -n 30 "$log"
echo "guest ran $(($(date +%s) - start)) s"
failed=0
for program in "${programs[@]}"; do
  name=$(basename "$program")
  grep -a -q "^guest-result $name 0" "$log" || { echo "$name did not pass in the arm64 guest" >&2; failed=1; }
done
exit $failed

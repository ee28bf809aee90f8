#!/usr/bin/env bash
# boot_test.sh BOOT_SCRIPT: the lane's boot retries under emulation only when
# the guest did not boot under KVM. Stand-ins for qemu play each guest: one
# whose KVM start fails as a failed KVM boot does (a KVM error, then
# nothing), one that boots under KVM and hangs in a step. Both boot and
# report under emulation, so only a retry could make the second pass.
set -euo pipefail
boot=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/kvm" "$dir/kernel" "$dir/initrd"
bad=0
fail() { echo "FAILED: $*"; bad=1; }

# stand_in NAME KVM_LINES: a qemu that prints KVM_LINES and sleeps when asked
# for KVM, else a guest that reports; each start is counted in NAME.starts.
stand_in() {
    cat >"$dir/$1" <<STANDIN
#!/bin/sh
echo start >>"$dir/$1.starts"
case " \$* " in
    *" -enable-kvm "*) printf '$2'; exec sleep 60 ;;
esac
printf 'Booting from ROM..@@lane kernel stand-in\n@@lane begin road\n@@lane end road rc=0\n@@lane done after 1 s\n'
STANDIN
    chmod +x "$dir/$1"
}
stand_in kvm-fails 'SeaBIOS\nKVM internal error. Suberror: 1\n'
# As the serial console writes it, with CR LF.
stand_in kvm-hangs '@@lane kernel stand-in\r\n@@lane begin road\r\n'

# boot_with NAME: boot.sh's exit status; its output in NAME.out and NAME.err.
boot_with() {
    local status=0
    "$boot" --qemu "$dir/$1" --kvm "-enable-kvm -cpu host" --kvm-device "$dir/kvm" --kvm-bound 2 --tcg-bound 10 \
        --kernel "$dir/kernel" --initrd "$dir/initrd" --append "" --log "$dir/$1.log" \
        >"$dir/$1.out" 2>"$dir/$1.err" || status=$?
    return $status
}

if boot_with kvm-fails; then
    grep -q '^tcg (KVM did not boot' "$dir/kvm-fails.out" || fail "a failed KVM boot: not retried under emulation: $(cat "$dir/kvm-fails.out")"
    grep -q '@@lane done' "$dir/kvm-fails.log" || fail "a failed KVM boot: the console kept is not the emulated run's"
else
    fail "a failed KVM boot: no retry under emulation: $(cat "$dir/kvm-fails.err")"
fi
[[ $(wc -l <"$dir/kvm-fails.starts") -eq 2 ]] || fail "a failed KVM boot: $(wc -l <"$dir/kvm-fails.starts") qemu starts, expected 2"

if boot_with kvm-hangs; then
    fail "a guest that booted under KVM and hung passed: $(cat "$dir/kvm-hangs.out")"
fi
[[ $(wc -l <"$dir/kvm-hangs.starts") -eq 1 ]] || fail "a guest that booted under KVM and hung was started again"
grep -q 'stopped reporting in its step road (console' "$dir/kvm-hangs.err" ||
    fail "a hung guest is not named with its step: $(cat "$dir/kvm-hangs.err")"
[[ $bad -eq 0 ]] && echo "boot: retried only after a failed KVM boot; a hang under KVM named its step"
exit $bad

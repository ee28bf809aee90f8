#!/usr/bin/env bash
# boot.sh --qemu "QEMU COMMAND" --kernel FILE --initrd FILE --append TEXT --log FILE
#         [--kvm "ARGS"] [--kvm-bound S] [--tcg-bound S] [--kvm-device PATH]
# Boots the lane's guest and waits for its "@@lane done" line. With --kvm it
# tries hardware virtualisation first (when the KVM device, /dev/kvm by
# default, is writable), for at most --kvm-bound seconds and only a few
# seconds past a KVM error. Only when the guest did not boot there (no
# "@@lane kernel" line) does it boot again under emulation (TCG), bounded by
# --tcg-bound: a guest that booted and then stopped reporting is a failure,
# which a retry could hide. The console of the run that counts goes to FILE
# (a KVM attempt's also to FILE.kvm). Exit 0 when the guest reported, and
# prints the accelerator that ran it.
set -euo pipefail
qemu="" kernel="" initrd="" append="" log="" kvm="" kvm_bound=60 tcg_bound=900 kvm_device=/dev/kvm
while [[ $# -gt 0 ]]; do
    case $1 in
        --kvm-device) kvm_device=$2 ;;
        --qemu) qemu=$2 ;;
        --kernel) kernel=$2 ;;
        --initrd) initrd=$2 ;;
        --append) append=$2 ;;
        --log) log=$2 ;;
        --kvm) kvm=$2 ;;
        --kvm-bound) kvm_bound=$2 ;;
        --tcg-bound) tcg_bound=$2 ;;
        *) echo "boot.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done

# run LOG BOUND ACCEL_ARGS...: 0 when the guest reported, 1 when it did not.
# A KVM error ends the run a few seconds after it shows.
run() {
    local out=$1 bound=$2
    shift 2
    : >"$out"  # there before the loop below reads it
    # shellcheck disable=SC2086
    timeout --kill-after=5 "$bound" $qemu "$@" -m 1G -nographic -nic none -no-reboot \
        -kernel "$kernel" -initrd "$initrd" -append "$append panic=-1" >"$out" 2>&1 </dev/null &
    local pid=$! failed_at=""
    while kill -0 "$pid" 2>/dev/null; do
        if [[ -z $failed_at ]] && grep -qaE 'KVM internal error|emulation failure|failed to initialize (kvm|KVM)' "$out"; then
            failed_at=$SECONDS
        fi
        if [[ -n $failed_at && $((SECONDS - failed_at)) -ge 3 ]]; then
            kill "$pid" 2>/dev/null || true
            break
        fi
        sleep 0.2
    done
    wait "$pid" 2>/dev/null || true
    grep -qa '@@lane done' "$out"
}

# stopped ACCEL: why the run that counts did not report, from its markers.
stopped() {
    local began where
    # The serial console ends its lines with CR LF.
    began=$(tr -d '\r' <"$log" | sed -n 's/.*@@lane begin \([^ ]*\).*/\1/p' | tail -n1)
    if [[ -n $began ]]; then
        where="in its step $began"
        grep -qa "@@lane end $began " "$log" && where="after its step $began"
    elif grep -qa '@@lane kernel' "$log"; then
        where="before its first step"
    else
        where="before it booted"
    fi
    echo "boot.sh: the guest under $1 stopped reporting $where (console: $log)" >&2
    exit 1
}

tried_kvm=""
if [[ -n $kvm && -w $kvm_device ]]; then
    # shellcheck disable=SC2086
    if run "$log.kvm" "$kvm_bound" $kvm; then
        cp "$log.kvm" "$log"
        echo kvm
        exit 0
    fi
    if grep -qa '@@lane kernel' "$log.kvm"; then
        cp "$log.kvm" "$log"
        stopped KVM
    fi
    tried_kvm=" (KVM did not boot: $log.kvm)"
fi
run "$log" "$tcg_bound" || stopped "emulation$tried_kvm"
echo "tcg$tried_kvm"

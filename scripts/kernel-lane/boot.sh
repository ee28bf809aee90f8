#!/usr/bin/env bash
# boot.sh --qemu "QEMU COMMAND" --kernel FILE --initrd FILE --append TEXT --log FILE
#         [--kvm "ARGS"] [--kvm-bound S] [--tcg-bound S]
# Boots the lane's guest and waits for its "@@lane done" line. With --kvm it
# tries hardware virtualisation first, for at most --kvm-bound seconds and
# only a few seconds past a KVM error, then boots again under emulation
# (TCG), bounded by --tcg-bound. The console of the run that counts goes to
# FILE (a KVM attempt's to FILE.kvm). Exit 0 when the guest reported, and
# prints the accelerator that ran it.
set -euo pipefail
qemu="" kernel="" initrd="" append="" log="" kvm="" kvm_bound=60 tcg_bound=900
while [[ $# -gt 0 ]]; do
    case $1 in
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

# run LOG BOUND ACCEL_ARGS...: 0 reported, 1 did not, 2 the accelerator failed.
run() {
    local out=$1 bound=$2
    shift 2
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
            wait "$pid" 2>/dev/null || true
            return 2
        fi
        sleep 0.2
    done
    wait "$pid" 2>/dev/null || true
    grep -qa '@@lane done' "$out" && return 0
    [[ -n $failed_at ]] && return 2
    return 1
}

if [[ -n $kvm && -w /dev/kvm ]]; then
    status=0
    # shellcheck disable=SC2086
    run "$log.kvm" "$kvm_bound" $kvm || status=$?
    if [[ $status -eq 0 ]]; then
        cp "$log.kvm" "$log"
        echo kvm
        exit 0
    fi
fi
tried_kvm=""
[[ -n $kvm && -w /dev/kvm ]] && tried_kvm=" (KVM failed: $log.kvm)"
status=0
run "$log" "$tcg_bound" || status=$?
[[ $status -eq 0 ]] || exit 1
echo "tcg$tried_kvm"

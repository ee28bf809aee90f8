#!/usr/bin/env bash
# kernel_messages_test.sh SCAN: the kernel log scan of the lane
# (scripts/kernel-lane/kernel-messages.sh) on small logs, one case a row:
# whether it passes, and a line it must print.
set -euo pipefail
scan=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/allowed" <<'ALLOWED'
# a comment
- 1 and report a bug -- a boot note
sweep 2 at drivers/dma-buf/dma-buf.c -- the sweep's vmap warning
ALLOWED
banner='Linux version 6.12'
warn='WARNING: CPU: 0 PID: 9 at drivers/dma-buf/dma-buf.c:1571 dma_buf_vmap+0x50'
begin='[    5.1] @@lane kmsg-allow-begin sweep'
end='@@lane kmsg-allow-end sweep'
bad=0
# case NAME PASSES EXPECTED_LINE LOG_LINE...
case_() {
    local name=$1 passes=$2 want=$3 status=0 output
    shift 3
    if [[ $# -gt 0 ]]; then printf "%s\n" "$@"; fi >"$dir/log"
    output=$("$scan" "$dir/allowed" "$dir/log") || status=$?
    if [[ $passes == yes && $status -ne 0 ]] || [[ $passes == no && $status -eq 0 ]]; then
        echo "FAILED: $name: exit $status"; echo "$output"; bad=1
    elif ! grep -qF -- "$want" <<<"$output"; then
        echo "FAILED: $name: no line \"$want\" in:"; echo "$output"; bad=1
    fi
}
case_ clean yes "0 alarms not allowed" "$banner" "debugfs: mounted" " report_bug+0x10/0x20"
case_ warning no "FAILED: WARNING: written on purpose" "$banner" "WARNING: written on purpose"
case_ any-case no "FAILED: kernel bug at mm/slub.c" "$banner" "kernel bug at mm/slub.c"
case_ oops no "FAILED: Internal error: Oops: 96000005" "$banner" "Internal error: Oops: 96000005"
case_ call-trace no "FAILED: Call trace:" "$banner" "Call trace:"
case_ kasan no "FAILED: BUG: KASAN: slab-out-of-bounds" "$banner" "BUG: KASAN: slab-out-of-bounds"
case_ allowed-anywhere yes "allowed: 1 of 1 lines with \"and report a bug\"" "$banner" "use pci=nocrs and report a bug"
case_ over-its-count no "FAILED: 2 lines with \"and report a bug\", 1 allowed" "$banner" "and report a bug" "and report a bug"
case_ inside-its-region yes "allowed: 2 of 2 lines" "$banner" "$begin" "$warn" "$warn" "$end"
case_ outside-its-region no "FAILED: $warn" "$banner" "$begin" "$end" "$warn"
case_ region-never-ended no "FAILED: kmsg-allow-begin sweep has no end" "$banner" "$begin" "$warn"
case_ log-not-whole no "FAILED: the kernel log does not begin with its banner" "cma: a" "cma: b" "cma: c" "$banner"
case_ no-log no "FAILED: the guest printed no kernel log"
[[ $bad -eq 0 ]] && echo "kernel log scan: every case as expected"
exit $bad

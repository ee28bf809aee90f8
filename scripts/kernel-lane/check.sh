#!/usr/bin/env bash
# check.sh CONSOLE_LOG CONFORMANCE_PROGRAM EXPECTED_DIFFERENCES OUT_DIR
# Reads the guest's console: every step must end with rc=0; no heap contract
# case may be skipped for want of a heap; the kernel's conformance answers
# are compared with the simulator's (CONFORMANCE_PROGRAM --sim, run here).
# Prints one line per step, and the front door's cost.
set -euo pipefail
log=$1 conformance=$2 expected=$3 out=$4
console=$out/console.txt
# The console without carriage returns and terminal control sequences.
tr -d '\r' <"$log" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1bc//g' >"$console"

section() {
    awk -v name="$1" '$0 == "@@lane begin " name { on = 1; next }
                      index($0, "@@lane end " name " ") == 1 { on = 0 }
                      on' "$console"
}
gtest_summary() {
    local text passed skipped failed
    text=$(section "$1")
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' <<<"$text" | tail -n1)
    skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' <<<"$text" | tail -n1)
    failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' <<<"$text" | tail -n1)
    echo "${passed:-0} passed, ${skipped:-0} skipped, ${failed:-0} failed"
}
note() { printf 'kernel-lane:   %-16s %s\n' "$1" "$2"; }

bad=0
sed -n 's/^@@lane kernel /guest kernel /p; s/^@@lane done after /guest done after /p' "$console" |
    sed 's/^/kernel-lane:   /'
for step in devsim-contract conformance road front-door; do
    rc=$(sed -n "s/^@@lane end $step rc=//p" "$console")
    if [[ -z $rc ]]; then
        note "$step" "FAILED: no result on the console"
        bad=1
    elif [[ $rc != 0 ]]; then
        note "$step" "FAILED: rc=$rc"
        bad=1
    fi
done

note devsim-contract "$(gtest_summary devsim-contract)"
heap_skips=$(section devsim-contract | grep -c 'no DMA-buf system heap' || true)
driver_skips=$(section devsim-contract | grep -c 'no camera buffer driver' || true)
skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' <<<"$(section devsim-contract)" | tail -n1)
note devsim-contract "skipped for want of a heap: $heap_skips; for want of the camera driver: $driver_skips; \
simulator-only rules: $((${skipped:-0} - heap_skips - driver_skips))"
[[ $heap_skips -eq 0 ]] || bad=1
section devsim-contract | grep -E '^\[  FAILED  \] [A-Z]' | sed 's/^/kernel-lane:     /' || true

section conformance >"$out/conformance.kernel.txt"
if ! "$conformance" --sim >"$out/conformance.simulator.txt"; then
    note conformance "FAILED: the simulator did not answer ($conformance --sim)"
    bad=1
elif "$(dirname "$0")/compare.sh" "$out/conformance.simulator.txt" "$out/conformance.kernel.txt" "$expected" \
    >"$out/conformance.diff.txt"; then
    note conformance "$(tail -n1 "$out/conformance.diff.txt"), none other"
else
    note conformance "FAILED: $(tail -n1 "$out/conformance.diff.txt")"
    grep -v '^expected' "$out/conformance.diff.txt" | sed '$d' | sed 's/^/kernel-lane:     /'
    bad=1
fi

note road "$(gtest_summary road)"
section road | grep -E '^\[  FAILED  \] [A-Z]' | sed 's/^/kernel-lane:     /' || true
section front-door | grep '^front door' | while IFS= read -r line; do note front-door "$line"; done
exit $bad

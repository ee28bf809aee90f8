#!/usr/bin/env bash
# check.sh CONSOLE_LOG CONFORMANCE_PROGRAM EXPECTED_DIFFERENCES OUT_DIR
#          [--arch ARCH] [--runner "COMMAND"] [--cma]
# Reads the guest's console: every step must end with rc=0; no heap contract
# case may be skipped for want of a heap; the kernel's conformance answers
# are compared with the simulator's (CONFORMANCE_PROGRAM --sim, run here,
# under the runner when the program is of the guest's architecture). With
# --cma the guest must also have run the bounded heap's rules and road.
# ARCH (x86_64 by default) picks the differences listed for that guest.
# Prints one line per step, and the front door's cost.
set -euo pipefail
log=$1 conformance=$2 expected=$3 out=$4
shift 4
arch=x86_64 runner=() cma=""
while [[ $# -gt 0 ]]; do
    case $1 in
        --arch) arch=$2; shift 2 ;;
        --runner) read -r -a runner <<<"$2"; shift 2 ;;
        --cma) cma=1; shift ;;
        *) echo "check.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
steps=(devsim-contract conformance road front-door)
[[ -z $cma ]] || steps+=(conformance-cma road-cma)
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
for step in "${steps[@]}"; do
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

# listed cma|system: the listed differences of that heap's rules on this
# architecture, the @ARCH of a rule taken off.
listed() {
    awk -v bounded="$1" -v arch="$arch" '
        /^[[:space:]]*(#|$)/ { next }
        {
            rule = $1; at = index(rule, "@")
            if (at > 0) { if (substr(rule, at + 1) != arch) next; sub(/@[^[:space:]]*/, "") }
            if ((index(rule, "cma.") == 1) == (bounded == "cma")) print
        }' "$expected"
}
# compare NAME EXPECTED SIM_ARGS...: the kernel's answers of step NAME
# against the simulator's.
compare() {
    local name=$1 listed=$2
    shift 2
    section "$name" >"$out/$name.kernel.txt"
    if ! "${runner[@]}" "$conformance" --sim "$@" >"$out/$name.simulator.txt"; then
        note "$name" "FAILED: the simulator did not answer (${runner[*]} $conformance --sim $*)"
        bad=1
    elif "$(dirname "$0")/compare.sh" "$out/$name.simulator.txt" "$out/$name.kernel.txt" "$listed" \
        >"$out/$name.diff.txt"; then
        note "$name" "$(tail -n1 "$out/$name.diff.txt"), none other"
    else
        note "$name" "FAILED: $(tail -n1 "$out/$name.diff.txt")"
        grep -v '^expected' "$out/$name.diff.txt" | sed '$d' | sed 's/^/kernel-lane:     /'
        bad=1
    fi
}
listed system >"$out/conformance.listed.txt"
compare conformance "$out/conformance.listed.txt"
if [[ -n $cma ]]; then
    sed -n 's/^@@lane cma /the guest'"'"'s CMA area: /p' "$console" | while IFS= read -r line; do note conformance-cma "$line"; done
    listed cma >"$out/conformance-cma.listed.txt"
    compare conformance-cma "$out/conformance-cma.listed.txt" --cma
fi

note road "$(gtest_summary road)"
section road | grep -E '^\[  FAILED  \] [A-Z]' | sed 's/^/kernel-lane:     /' || true
if [[ -n $cma ]]; then
    note road-cma "$(gtest_summary road-cma)"
    [[ $(gtest_summary road-cma) == 1\ passed,\ 0\ skipped,* ]] || bad=1
    section road-cma | grep -E '^\[  FAILED  \] [A-Z]' | sed 's/^/kernel-lane:     /' || true
fi
section front-door | grep '^front door' | while IFS= read -r line; do note front-door "$line"; done
"$(dirname "$0")/check-drivers.sh" "$console" || bad=1
exit $bad

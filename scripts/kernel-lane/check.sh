#!/usr/bin/env bash
# check.sh CONSOLE_LOG CONFORMANCE_PROGRAM EXPECTED_DIFFERENCES OUT_DIR
#          --contract PROGRAM --steps FILE --kernel-messages FILE
#          [--arch ARCH] [--runner "COMMAND"] [--cma]
# Reads the guest's console and fails unless every step ran what it must:
# - every step begun has ended with rc=0;
# - each test step (the --steps file: "STEP ARCH passed=N [REASON=N ...]")
#   passed exactly N cases of ARCH and skipped exactly as many per reason,
#   for no other reason. The contract step's cases, its case prefix and its
#   skip reasons are the contract program's own (PROGRAM --lane-list, run
#   here): a case it lists that did not run, a reason it does not list, or a
#   prefix other than the file's "prefix" fails;
# - the kernel's conformance answers equal the simulator's (CONFORMANCE_PROGRAM
#   --sim, run here) but for the differences listed with both answers of ARCH
#   (compare.sh);
# - the guest's kernel log (the kernel-messages step) is whole and has no
#   warning but those the --kernel-messages file allows (kernel-messages.sh).
# Markers are read wherever they begin on a line: firmware text can run into
# one. The programs run under the runner when they are of the guest's
# architecture. With --cma the guest must also have run the bounded heap's
# rules. Prints one line per step, and the front door's cost.
set -euo pipefail
log=$1 conformance=$2 expected=$3 out=$4
shift 4
arch=x86_64 runner=() cma="" contract="" steps_file="" kmsg_file=""
while [[ $# -gt 0 ]]; do
    case $1 in
        --arch) arch=$2; shift 2 ;;
        --runner) read -r -a runner <<<"$2"; shift 2 ;;
        --cma) cma=1; shift ;;
        --contract) contract=$2; shift 2 ;;
        --steps) steps_file=$2; shift 2 ;;
        --kernel-messages) kmsg_file=$2; shift 2 ;;
        *) echo "check.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
for need in contract steps_file kmsg_file; do
    [[ -n ${!need} ]] || { echo "check.sh: --${need//_/-} is required" >&2; exit 2; }
done
here=$(dirname "$0")
console=$out/console.txt
sections=$out/steps
rm -rf "$sections"
mkdir -p "$sections"
# The console without carriage returns and terminal control sequences, each
# marker from where it begins.
tr -d '\r' <"$log" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1bc//g; s/.*\(@@lane \)/\1/' >"$console"

# One pass: each step's lines in steps/NAME.txt, and steps/index.txt with
# "NAME RC" per step begun (RC "-" when it never ended).
awk -v dir="$sections" '
    /^@@lane begin / { name = $3; order[++n] = name; rc[name] = "-"; file = dir "/" name ".txt"; printf "" >file; next }
    /^@@lane end / { if ($3 == name) { sub(/^rc=/, "", $4); rc[name] = $4; close(file); file = "" }; next }
    file != "" { print >file }
    END { for (i = 1; i <= n; ++i) print order[i], rc[order[i]] >(dir "/index.txt") }' "$console"
touch "$sections/index.txt"
section() { cat "$sections/$1.txt" 2>/dev/null || true; }
note() { printf 'kernel-lane:   %-16s %s\n' "$1" "$2"; }

bad=0
sed -n 's/^@@lane kernel /guest kernel /p; s/^@@lane done after /guest done after /p' "$console" |
    sed 's/^/kernel-lane:   /'
grep -q '^@@lane kernel ' "$console" || { note guest "FAILED: no \"@@lane kernel\" line"; bad=1; }
while read -r step rc; do
    if [[ $rc == - ]]; then
        note "$step" "FAILED: began and never ended"
        bad=1
    elif [[ $rc != 0 ]]; then
        note "$step" "FAILED: rc=$rc"
        bad=1
    fi
done <"$sections/index.txt"

# results STEP: "CASE ok", "CASE failed" or "CASE skipped KEY" per case the
# step ran, KEY the first word of its skip message.
results() {
    section "$1" | awk '
        /^\[ RUN      \] / { current = $4; next }
        /: Skipped$/ { want = 1; next }
        want { key = $1; sub(/:$/, "", key); reason[current] = key == "" ? "no-reason-given" : key; want = 0; next }
        /^\[       OK \] .* \([0-9]+ ms\)$/ { print $4, "ok"; next }
        /^\[  FAILED  \] .* \([0-9]+ ms\)$/ { name = $4; sub(/,$/, "", name); print name, "failed"; next }
        /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ { print $4, "skipped", ($4 in reason) ? reason[$4] : "no-reason-given" }'
}

# The contract program's own list: its prefix, reasons and cases.
lane_list=$out/contract-list.txt
if ! "${runner[@]}" "$contract" --lane-list >"$lane_list"; then
    note devsim-contract "FAILED: the contract program did not list its cases (${runner[*]} $contract --lane-list)"
    bad=1
fi

# check_tests STEP: the step's results against its line in the steps file.
check_tests() {
    local step=$1 text
    results "$step" >"$sections/$step.results.txt"
    text=$(awk -v step="$step" -v arch="$arch" -v contract="$([[ $step == devsim-contract ]] && echo 1)" '
        FILENAME == ARGV[1] {
            if ($1 == "prefix") prefix = $2
            else if ($1 == "reason") { listed[$2] = 1; reasons[++nr] = $2 }
            else if ($1 == "case") { cases[substr($0, 6)] = 1; ++ncases }
            next
        }
        FILENAME == ARGV[2] {
            if ($0 ~ /^[[:space:]]*(#|$)/ || $1 != step || $2 != arch) next
            found = 1
            for (i = 3; i <= NF; ++i) { eq = index($i, "="); keys[++nk] = substr($i, 1, eq - 1); want[keys[nk]] = substr($i, eq + 1) }
            next
        }
        { name = $1; ran[name] = 1
          if ($2 == "ok") ++passed
          else if ($2 == "failed") ++failed
          else { ++skipped[$3]; ++skips; if (!($3 in want)) unexpected[$3] = unexpected[$3] " " name } }
        END {
            if (!found) { print "FAILED: no line for " step " on " arch " in the steps file"; exit }
            summary = passed + 0 " passed, " skips + 0 " skipped, " failed + 0 " failed"
            for (i = 1; i <= nk; ++i) if (keys[i] != "passed" && keys[i] != "prefix") summary = summary "; " keys[i] ": " skipped[keys[i]] + 0
            problems = ""
            if (passed + 0 != want["passed"] + 0) problems = problems "; " passed + 0 " passed, expected " want["passed"]
            for (i = 1; i <= nk; ++i) {
                key = keys[i]
                if (key == "passed" || key == "prefix") continue
                if (skipped[key] + 0 != want[key] + 0) problems = problems "; " key ": " skipped[key] + 0 " skipped, expected " want[key]
                if (contract && !(key in listed)) problems = problems "; the steps file counts skip reason " key ", which the contract program does not list"
            }
            for (key in unexpected) problems = problems "; skipped for " key ", which the lane does not expect:" unexpected[key]
            if (contract) {
                if (prefix != want["prefix"]) problems = problems "; the contract program names its kernel cases " prefix "*, the steps file " want["prefix"] "*"
                for (i = 1; i <= nr; ++i) if (!(reasons[i] in want)) problems = problems "; the contract program lists skip reason " reasons[i] ", which the steps file does not count on " arch
                for (name in cases) if (!(name in ran)) { ++missing; if (missing <= 3) first = first " " name }
                if (missing) problems = problems "; " missing " of the " ncases " listed cases did not run:" first (missing > 3 ? " ..." : "")
                for (name in ran) if (!(name in cases)) problems = problems "; ran " name ", which the contract program does not list"
            }
            print (problems == "" ? summary : "FAILED: " summary problems)
        }' "$lane_list" "$steps_file" "$sections/$step.results.txt")
    note "$step" "$text"
    [[ $text != FAILED:* ]] || bad=1
    section "$step" | grep -E '^\[  FAILED  \] .* \([0-9]+ ms\)$' | sed 's/^/kernel-lane:     /' || true
}

# The test steps this architecture must have run, in the steps file's order.
while read -r step; do
    check_tests "$step"
done < <(awk -v arch="$arch" '$0 !~ /^[[:space:]]*(#|$)/ && $2 == arch && !seen[$1]++ { print $1 }' "$steps_file")

# compare NAME SIM_ARGS...: the kernel's answers of step NAME against the
# simulator's.
compare() {
    local name=$1
    shift
    section "$name" >"$out/$name.kernel.txt"
    if ! "${runner[@]}" "$conformance" --sim "$@" >"$out/$name.simulator.txt"; then
        note "$name" "FAILED: the simulator did not answer (${runner[*]} $conformance --sim $*)"
        bad=1
    elif "$here/compare.sh" "$out/$name.simulator.txt" "$out/$name.kernel.txt" "$out/$name.listed.txt" "$arch" \
        >"$out/$name.diff.txt"; then
        note "$name" "$(tail -n1 "$out/$name.diff.txt"), none other"
    else
        note "$name" "FAILED: $(tail -n1 "$out/$name.diff.txt")"
        grep -v '^expected' "$out/$name.diff.txt" | sed '$d' | sed 's/^/kernel-lane:     /'
        bad=1
    fi
}
# listed cma|system: the listed differences of that heap's rules (cma.*: the
# bounded heap's).
listed() {
    awk -v bounded="$1" '!/^[[:space:]]*(#|$)/ && (index($1, "cma.") == 1) == (bounded == "cma")' "$expected"
}
listed system >"$out/conformance.listed.txt"
compare conformance
if [[ -n $cma ]]; then
    listed cma >"$out/conformance-cma.listed.txt"
    sed -n 's/^@@lane cma /the guest'"'"'s CMA area: /p' "$console" | while IFS= read -r line; do note conformance-cma "$line"; done
    compare conformance-cma --cma
fi

front_door=$(section front-door | grep '^front door' || true)
if [[ -z $front_door ]]; then
    note front-door "FAILED: no cost printed"
    bad=1
else
    while IFS= read -r line; do note front-door "$line"; done <<<"$front_door"
fi
"$here/check-drivers.sh" "$console" "$arch" || bad=1

# The kernel's log: whole, and no alarm in it that the allow-list does not cover.
kmsg=$("$here/kernel-messages.sh" "$kmsg_file" "$sections/kernel-messages.txt") || bad=1
while IFS= read -r line; do note kernel-messages "$line"; done <<<"$kmsg"
exit $bad

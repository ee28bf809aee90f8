#!/usr/bin/env bash
# compare.sh SIMULATOR_ANSWERS KERNEL_ANSWERS EXPECTED_DIFFERENCES ARCH
# Compares the conformance answers rule by rule ("rule<TAB>answer" lines).
# A difference is expected when EXPECTED_DIFFERENCES lists the rule for ARCH
# with both answers: 'RULE@ARCH "SIMULATOR" "KERNEL" REASON' (# comments).
# Prints every difference and every listed rule of ARCH that no longer
# differs as listed; exit 1 when any difference is not listed, answers
# otherwise than listed, a listed one is gone, or no rule was asked.
set -euo pipefail
awk -F'\t' -v arch="$4" '
    FILENAME == ARGV[1] { sim[$1] = $2; order[++n] = $1; next }
    FILENAME == ARGV[2] { kern[$1] = $2; if (!($1 in sim)) order[++n] = $1; next }
    /^[[:space:]]*(#|$)/ { next }
    {
        line = $0
        rule = line; sub(/[[:space:]].*/, "", rule)
        at = index(rule, "@")
        if (at == 0) { printf "no architecture: %s\n", line; bad = 1; next }
        if (substr(rule, at + 1) != arch) next
        rule = substr(rule, 1, at - 1)
        if (!match(line, /"[^"]*"[[:space:]]+"[^"]*"/)) { printf "not two quoted answers: %s\n", line; bad = 1; next }
        pair = substr(line, RSTART, RLENGTH)
        reason[rule] = substr(line, RSTART + RLENGTH); sub(/^[[:space:]]+/, "", reason[rule])
        split(pair, part, "\"")
        wantSim[rule] = part[2]; wantKern[rule] = part[4]
    }
    END {
        expected = 0
        if (length(kern) == 0) { printf "the kernel answered none of the %d rules\n", n; exit 1 }
        if (length(sim) == 0) { printf "the simulator answered none of the %d rules\n", n; exit 1 }
        for (i = 1; i <= n; ++i) {
            r = order[i]
            s = (r in sim) ? sim[r] : "(no answer)"
            k = (r in kern) ? kern[r] : "(no answer)"
            if (!(r in reason)) {
                if (s != k) { printf "DIFFERS   %s: simulator \"%s\", kernel \"%s\"\n", r, s, k; bad = 1 }
                continue
            }
            if (s == k) {
                printf "listed but equal: %s (\"%s\")\n", r, s
                bad = 1
            } else if (s != wantSim[r] || k != wantKern[r]) {
                printf "DIFFERS   %s: simulator \"%s\", kernel \"%s\"; listed: simulator \"%s\", kernel \"%s\"\n", r, s, k, wantSim[r], wantKern[r]
                bad = 1
            } else {
                ++expected
                printf "expected  %s: simulator \"%s\", kernel \"%s\" -- %s\n", r, s, k, reason[r]
            }
        }
        for (r in reason) if (!(r in sim) && !(r in kern)) { printf "listed but not asked: %s\n", r; bad = 1 }
        if (n == 0) { print "no rule was asked"; bad = 1 }
        printf "%d rules, %d expected differences\n", n, expected
        exit bad
    }' "$1" "$2" "$3"

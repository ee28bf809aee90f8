#!/usr/bin/env bash
# compare.sh SIMULATOR_ANSWERS KERNEL_ANSWERS EXPECTED_DIFFERENCES
# Compares the conformance answers rule by rule ("rule<TAB>answer" lines).
# A difference is expected when its rule is listed in EXPECTED_DIFFERENCES
# ("rule  reason" lines, # comments). Prints every difference and every
# listed rule that no longer differs; exit 1 when any difference is not
# listed or a listed one is gone.
set -euo pipefail
awk -F'\t' '
    FILENAME == ARGV[1] { sim[$1] = $2; order[++n] = $1; next }
    FILENAME == ARGV[2] { kern[$1] = $2; if (!($1 in sim)) order[++n] = $1; next }
    /^[[:space:]]*(#|$)/ { next }
    { rule = $0; sub(/[[:space:]].*/, "", rule); sub(/^[^[:space:]]+[[:space:]]+/, ""); reason[rule] = $0 }
    END {
        bad = 0; expected = 0
        for (i = 1; i <= n; ++i) {
            r = order[i]
            s = (r in sim) ? sim[r] : "(no answer)"
            k = (r in kern) ? kern[r] : "(no answer)"
            if (s == k) {
                if (r in reason) { printf "listed but equal: %s (%s)\n", r, s; bad = 1 }
                continue
            }
            if (r in reason) {
                ++expected
                printf "expected  %s: simulator \"%s\", kernel \"%s\" -- %s\n", r, s, k, reason[r]
            } else {
                printf "DIFFERS   %s: simulator \"%s\", kernel \"%s\"\n", r, s, k
                bad = 1
            }
        }
        for (r in reason) if (!(r in sim) && !(r in kern)) { printf "listed but not asked: %s\n", r; bad = 1 }
        printf "%d rules, %d expected differences\n", n, expected
        exit bad
    }' "$1" "$2" "$3"

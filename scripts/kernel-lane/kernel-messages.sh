#!/usr/bin/env bash
# kernel-messages.sh ALLOWED [KERNEL_LOG]
# Reads the guest's kernel log (dmesg; standard input without KERNEL_LOG) for alarms: lines holding "WARNING:",
# "BUG", "Oops", "Call trace" or "KASAN" in any case (as words: "debugfs" or
# "report_bug+0x10" are none). ALLOWED lets some through, one entry a line:
#   REGION MAX TEXT -- REASON
# at most MAX alarm lines holding TEXT (fixed text, as written) pass; anywhere
# when REGION is "-", else only between the kernel log lines
#   @@lane kmsg-allow-begin REGION
#   @@lane kmsg-allow-end REGION
# which a guest step writes to /dev/kmsg around what it makes the kernel warn
# about (echo "@@lane kmsg-allow-begin NAME" >/dev/kmsg). The log must be
# whole (the kernel's banner at its start) and every region ended.
# Prints "FAILED: ..." lines for each finding, "allowed: ..." lines, and a
# last line with the counts; exit 1 on any finding.
set -euo pipefail
awk -v allowed="$1" '
    BEGIN {
        while ((getline line <allowed) > 0) {
            if (line ~ /^[[:space:]]*(#|$)/) continue
            split(line, word, " ")
            text = line; sub(/^[^ ]+ +[^ ]+ +/, "", text)
            reason = text; sub(/ -- .*/, "", text); sub(/.* -- /, "", reason)
            region[++n] = word[1]; limit[n] = word[2]; pattern[n] = text; why[n] = reason
        }
    }
    NR <= 3 && /Linux version/ { whole = 1 }
    match($0, /@@lane kmsg-allow-begin [^ ]+/) { split(substr($0, RSTART, RLENGTH), w, " "); inside[w[3]] = 1; next }
    match($0, /@@lane kmsg-allow-end [^ ]+/) { split(substr($0, RSTART, RLENGTH), w, " "); delete inside[w[3]]; next }
    {
        low = tolower($0)
        if (low !~ /(^|[^a-z0-9_])(warning:|call trace|(bug|oops|kasan)([^a-z0-9_]|$))/) next
        for (i = 1; i <= n; ++i) {
            if ((region[i] == "-" || region[i] in inside) && index($0, pattern[i]) > 0) { ++seen[i]; next }
        }
        ++alarms
        failed = 1
        if (alarms <= 5) printf "FAILED: %s\n", $0
    }
    END {
        if (NR == 0) { print "FAILED: the guest printed no kernel log"; exit 1 }
        if (!whole) { failed = 1; print "FAILED: the kernel log does not begin with its banner (lost at its start)" }
        for (r in inside) { failed = 1; print "FAILED: kmsg-allow-begin " r " has no end" }
        for (i = 1; i <= n; ++i) {
            if (seen[i] > limit[i]) {
                failed = 1
                printf "FAILED: %d lines with \"%s\", %d allowed (%s)\n", seen[i], pattern[i], limit[i], why[i]
            } else if (seen[i] > 0) {
                printf "allowed: %d of %d lines with \"%s\" (%s)\n", seen[i], limit[i], pattern[i], why[i]
            }
        }
        if (alarms > 5) printf "FAILED: %d more alarms\n", alarms - 5
        printf "%d lines read, %d alarms not allowed\n", NR, alarms
        exit failed
    }' "${2:-/dev/stdin}"

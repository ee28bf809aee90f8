#!/usr/bin/env bash
# check-faults.sh CONSOLE_LOG EXPECTED_STEPS
# Reads the fault sweep's lines on the guest's console (tests/kernel/fault_sweep.cpp)
# against EXPECTED_STEPS ("life/step reached|unreachable [keeps:KIND,...] reason"
# lines, # comments). Every listed step must have swept and every swept step be
# listed; a reached step must have had a failure injected at some N, an
# unreachable one none; at no N may the library leave anything, get a result
# wrong or crash; the kernel may keep only the kinds its step lists.
# Prints one line per step; exit 1 on any finding.
set -euo pipefail
log=$1 expected=$2

# The sweep's section of the console, without carriage returns; a marker
# is read wherever it begins on its line.
sweep=$(tr -d '\r' <"$log" | sed -n 's/.*\(@@fault \)/\1/p; s/.*\(@@lane end fault-sweep \)/\1/p')
note() { printf 'kernel-lane:   %-28s %s\n' "$1" "$2"; }

SWEEP=$sweep awk '
    function say(name, text) { printf "kernel-lane:   %-28s %s\n", name, text }
    /^[[:space:]]*(#|$)/ { next }
    {
        name = $1; order[++n] = name; expect[name] = $2; keeps[name] = ""; reason = $0
        sub(/^[^[:space:]]+[[:space:]]+[^[:space:]]+[[:space:]]*/, "", reason)
        if (reason ~ /^keeps:/) { keeps[name] = substr(reason, 7); sub(/[[:space:]].*/, "", keeps[name]); sub(/^[^[:space:]]+[[:space:]]*/, "", reason) }
        why[name] = reason
        if (expect[name] != "reached" && expect[name] != "unreachable") { say(name, "FAILED: expectation \"" expect[name] "\" is neither reached nor unreachable"); bad = 1 }
    }
    END {
        lines = split(ENVIRON["SWEEP"], line, "\n")
        for (i = 1; i <= lines; ++i) {
            split(line[i], word, " ")
            kind = word[2]; step = word[3]
            if (kind == "step") {
                swept[step] = line[i]
                for (w = 4; word[w] != ""; ++w) { eq = index(word[w], "="); if (eq) value[step, substr(word[w], 1, eq - 1)] = substr(word[w], eq + 1); else value[step, word[w]] = 1 }
            } else if (kind == "kept") {
                keptKind = word[5]
                if (index("," keeps[step] ",", "," keptKind ",") == 0) { finding[step] = finding[step] "\n" line[i]; bad = 1 }
                else allowed[step] = keptKind
            } else if (kind == "left" || kind == "wrong" || kind == "crash" || kind == "absent") {
                finding[step] = finding[step] "\n" line[i]; bad = 1
            } else if (kind == "done") {
                done = line[i]
            }
        }
        for (i = 1; i <= n; ++i) {
            name = order[i]
            if (!(name in swept)) {
                say(name, "FAILED: no result from the guest (left out of the sweep, or it stopped)")
                bad = 1
            } else {
                injected = value[name, "injected"] + 0
                text = injected " N injected (none at N " value[name, "last"]
                if (value[name, "stride"] > 1) text = text "; every " value[name, "stride"] "th N past 8"
                text = text "), " value[name, "left"] + 0 " with leftovers of the library, " value[name, "wrong"] + 0 " wrong"
                text = text ", " value[name, "kept"] + 0 " with leftovers of the kernel"
                if (name in allowed) text = text " (" allowed[name] ", allowed: " why[name] ")"
                if (value[name, "unended"]) { text = "FAILED: no N ran clean up to " value[name, "last"] "; " text; bad = 1 }
                else if (expect[name] == "reached" && injected == 0) { text = "FAILED: nothing injected, and not listed unreachable; " text; bad = 1 }
                else if (expect[name] == "unreachable" && injected > 0) { text = "FAILED: listed unreachable (" why[name] ") but reached; " text; bad = 1 }
                else if (name in finding) { text = "FAILED: " text; bad = 1 }
                else if (expect[name] == "unreachable") text = text "; unreachable: " why[name]
                say(name, text)
            }
            if (name in finding) { gsub(/\n/, "\nkernel-lane:     ", finding[name]); print substr(finding[name], 2) }
            listed[name] = 1
        }
        for (name in swept) if (!(name in listed)) { say(name, "FAILED: swept but not listed in the expected steps"); bad = 1 }
        for (name in finding) if (!(name in listed) && !(name in swept)) { say(name, "FAILED:" finding[name]); bad = 1 }
        if (done == "") { say("fault-sweep", "FAILED: the sweep did not finish"); bad = 1 }
        else say("fault-sweep", substr(done, 9))
        exit bad
    }' "$expected" || exit 1
rc=$(sed -n 's/^@@lane end fault-sweep rc=//p' <<<"$sweep")
[[ $rc == 0 ]] || { note fault-sweep "FAILED: rc=${rc:-none}"; exit 1; }

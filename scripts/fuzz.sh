#!/usr/bin/env bash
# fuzz.sh TARGET SECONDS   runs one fuzz target (Layout, Config, BatchLine, ...) for that long
# fuzz.sh --all SECONDS    runs every target, each for that long
# Builds the libFuzzer programs with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz ($CAMBUF_JOBS compiler jobs, else
# one per core). A target starts from its seeds in tests/fuzz/corpus/TARGET
# (left unchanged); a crashing input is written to build-fuzz/crashes/, and
# belongs in tests/fuzz/regressions/TARGET once mended.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${CAMBUF_FUZZ_DIR:-$root/build-fuzz}
[ $# -eq 2 ] || { echo "usage: scripts/fuzz.sh TARGET|--all SECONDS" >&2; exit 2; }
"$root/scripts/bootstrap.sh" demo
command -v clang++ >/dev/null || { echo "fuzz.sh needs clang++ (Debian: clang, libclang-rt-dev)" >&2; exit 1; }
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCAMBUF_BUILD_FUZZ=ON \
  -DCAMBUF_BUILD_TESTS=OFF -DCAMBUF_BUILD_BENCH=OFF "-DCAMBUF_SANITIZE=address;undefined" \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$dir" -j "${CAMBUF_JOBS:-$(nproc)}" >/dev/null
if [ "$1" = "--all" ]; then
  targets=$(cd "$root/tests/fuzz" && ls ./*_fuzz.cpp | sed 's|^\./||; s|_fuzz\.cpp$||')
else
  targets=$1
fi
mkdir -p "$dir/crashes"
for target in $targets; do
  name=$(echo "$target" | sed -E 's/(^|_)([a-z])/\U\2/g')  # layout -> Layout, batch_line -> BatchLine
  program=$(find "$dir/tests/fuzz" -maxdepth 1 -type f -iname "${target}_fuzz" | head -1)
  [ -n "$program" ] || { echo "no fuzz target '$target'" >&2; exit 2; }
  work=$(mktemp -d)
  log="$dir/$(basename "$program").log"
  export CAMBUF_DEVICE_ROOT=$work/device HILOG_DISPLAY_LEVEL=F
  if ! "$program" -max_total_time="$2" -print_final_stats=1 -artifact_prefix="$dir/crashes/" \
      "$work" "$root/tests/fuzz/corpus/$name" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    rm -rf "$work"
    echo "fuzz $name: crashed; the input is in $dir/crashes/" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  seconds=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
  printf 'fuzz %-10s %10s executions in %3s s, %8s per second, no fault\n' "$name" "$runs" "$seconds" \
    "$(( runs / (seconds > 0 ? seconds : 1) ))"
  rm -rf "$work"
done

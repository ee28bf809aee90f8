#!/usr/bin/env bash
# bench.sh: the headline ratios in about a minute, as one table. Each ratio
# compares two measurements taken in the same run, so a busy machine moves
# both sides. The full benchmark set (several minutes) is
# `cmake --build build --target bench`, or any program in build/bench/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${CAMBUF_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
bench=$dir/bench
export HILOG_DISPLAY_LEVEL=F

# A row no run printed a value for (a filter that left its benchmark out, a
# renamed column) fails the script at the end.
unread=0
row() {
  printf '%-58s %10s   %s\n' "$1" "$2" "$3"
  [[ $2 =~ [0-9] ]] || { echo "bench.sh: no value read for \"$1\"" >&2; unread=$((unread + 1)); }
}

# value_of OUTPUT ROW COLUMN: in the tabular OUTPUT of a benchmark program,
# the value in COLUMN of the first row whose name contains ROW, its k/M/G
# suffix scaled. Each table has its own header; Time and CPU carry a unit
# each, so the columns after them sit two fields further.
value_of() {
  awk -v name="$2" -v col="$3" '
    $1 == "Benchmark" { delete at; for (i = 1; i <= NF; ++i) at[$i] = (i > 3) ? i + 2 : i; next }
    index($1, name) > 0 && (col in at) {
      v = $(at[col]); m = 1; sub(/\/s$/, "", v)
      if (v ~ /k$/) m = 1e3; if (v ~ /M$/) m = 1e6; if (v ~ /G$/) m = 1e9
      sub(/[kMG]$/, "", v); printf (v * m < 0.1) ? "%.3f" : "%.2f", v * m; exit }' <<<"$1"
}
tabular=--benchmark_counters_tabular=true

road=$("$bench/address_mgr_bench" --benchmark_min_time=1 $tabular 2>/dev/null)

# The run prints its medians at the end; only the rows they compare run.
layout=$("$bench/image_format_bench" --benchmark_min_time=0.02 \
  --benchmark_filter='^(Calc|DirectCalc|SuppressedLogCall|BareLevelLoad|BareLocalLoad)(/|$)' 2>/dev/null)
calc=$(echo "$layout" | sed -n 's/^Calc \/ direct calculator, median over codes: \([0-9.]*\).*/\1/p')
gate=$(echo "$layout" | sed -n 's/^suppressed log call \/ bare relaxed load of gHalLogLevel: \([0-9.]*\).*/\1/p')

pairs=$("$bench/bitmap_allocator_bench" --benchmark_min_time=0.5 $tabular \
  --benchmark_filter='Pairs/16384bits/FirstFit/(Shipped/real_time/threads:(1|8)|Mutex/real_time/threads:8)$' 2>/dev/null)
shipped1=$(value_of "$pairs" 'Shipped/real_time/threads:1' items_per_second)
shipped8=$(value_of "$pairs" 'Shipped/real_time/threads:8' items_per_second)
mutex8=$(value_of "$pairs" 'Mutex/real_time/threads:8' items_per_second)

door=$("$bench/camera_buffer_bench" --benchmark_min_time=0.5 $tabular \
  --benchmark_filter='AllocCamBufferRelease|GetIovaMapped|HeapBytes' 2>/dev/null)

echo
printf '%-58s %10s   %s\n' "headline" "measured" "goal"
row "buffer life through the library / bare requests, level 1" "$(value_of "$road" AllocRelease/log_level:1/ ratio)" "at most 1.3"
row "the same, level 4 (the default)" "$(value_of "$road" AllocRelease/log_level:4/ ratio)" "at most 2"
row "with a device mapping, level 1" "$(value_of "$road" AllocMapRelease/log_level:1/ ratio)" "at most 1.3"
row "with a device mapping, level 4" "$(value_of "$road" AllocMapRelease/log_level:4/ ratio)" "at most 2"
row "layout (Calc) / calculator inlined, median over codes" "$calc" "at most 1.5"
row "suppressed log call / bare load of the level" "$gate" "at most 1.2"
row "pool allocator, 8 threads: lock-free / mutex pairs per s" "$(awk -v a="$shipped8" -v b="$mutex8" 'BEGIN { printf "%.2f", a / b }')" "at least 3"
row "pool allocator, 8 threads together / 1 thread" "$(awk -v a="$shipped8" -v b="$shipped1" 'BEGIN { printf "%.2f", a / b }')" "at least 0.5"
row "front door buffer life / bare requests, level 1" "$(value_of "$door" AllocCamBufferRelease/1/ ratio)" "at most 1.3"
row "the same, level 4" "$(value_of "$door" AllocCamBufferRelease/4/ ratio)" "at most 2"
row "GetIova of a mapped type / mutex + map find" "$(value_of "$door" GetIovaMapped/0/ ratio)" "at most 2"
row "the same on a split of a split" "$(value_of "$door" GetIovaMapped/2/ ratio)" "at most 2"
row "heap bytes of one live buffer beyond its pixels" "$(value_of "$door" HeapBytesPerLiveBuffer heap_bytes_per_buffer)" "at most 1024"

# Camera threads together: each ratio is eight threads over one, in one run;
# the table reads the default log level's rows only.
threads=$("$bench/thread_scaling_bench" $tabular --benchmark_filter='log_level:4|KernelLife|GetIova|Ceiling' 2>/dev/null)
counter_of() { value_of "$threads" "$1" "$2"; }
percentiles() { echo "$(counter_of "$1" "p50_$2_us")/$(counter_of "$1" "p99_$2_us")/$(counter_of "$1" "p999_$2_us")"; }
frames=PoolRoad/own_pools:0/log_level:4/
row "the machine now: 8 threads sharing nothing / 1 thread" "$(counter_of Ceiling/ scaling)" "ceiling"
row "pool road, one shared pool, 8 threads together / 1 thread" "$(counter_of "$frames" scaling)" "at least 1"
row "the same, a pool of each thread's own" "$(counter_of PoolRoad/own_pools:1/log_level:4/ scaling)" "at least 1"
row "pool road, p99 on 8 threads / median on 1 thread" "$(counter_of "$frames" tail)" "at most 10"
row "pool road p50/p99/p99.9 us, 1 thread" "$(percentiles "$frames" 1)" "reported"
row "pool road p50/p99/p99.9 us, 8 threads" "$(percentiles "$frames" 8)" "reported"
row "own allocation road, 8 threads together / 1 thread" "$(counter_of OwnRoad/bare:0/log_level:4/ scaling)" "at least 2"
row "the simulator's bare requests, 8 threads / 1 thread" "$(counter_of OwnRoad/bare:1/log_level:4/ scaling)" "baseline"
row "the same calls straight to the kernel, 8 threads / 1 thread" "$(counter_of KernelLife/ scaling)" "wall"
row "own road p50/p99/p99.9 us, 1 thread" "$(percentiles OwnRoad/bare:0/log_level:4/ 1)" "reported"
row "own road p50/p99/p99.9 us, 8 threads" "$(percentiles OwnRoad/bare:0/log_level:4/ 8)" "reported"
row "GetIova of a mapped type, 8 threads / 1 thread" "$(counter_of GetIova/ scaling)" "at least 4"
row "pool buffer life / own allocation of the frame, level 4" "$(counter_of PoolOverOwn/log_level:4/ pool/own)" "at most 0.05"

items=$("$bench/memory_pool_bench" $tabular --benchmark_min_time=0.3 \
  --benchmark_filter='RoadOverAllocator/item_kib:1024/' 2>/dev/null)
row "pool road / allocator, 1 MiB items, level 1" "$(value_of "$items" log_level:1/ road/allocator)" "at most 3"
row "the same, level 4" "$(value_of "$items" log_level:4/ road/allocator)" "reported"
[ "$unread" -eq 0 ]

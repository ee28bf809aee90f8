// The monitor's time check of a request within the limit, where the board
// file is missing (every host run, and a device without it), against one
// record lookup: the check is meant to cost a lookup and a compare.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "buffer.h"
#include "device_path.h"
#include "hilog/log_capture.h"
#include "monitor/monitor_registry.h"

namespace {

using Clock = std::chrono::steady_clock;

// A device root without the board file.
struct BoardlessRoot {
    BoardlessRoot()
    {
        char pattern[] = "/tmp/cambuf-bench-XXXXXX";
        root = mkdtemp(pattern) != nullptr ? pattern : "";
        DevicePathHost::SetDeviceRoot(root);
    }
    ~BoardlessRoot()
    {
        DevicePathHost::SetDeviceRoot("");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string root;
};

void BM_TimeCheckAgainstLookup(benchmark::State& state)
{
    BoardlessRoot boardless;
    HiLogHost::SetDisplayLevel(LOG_FATAL);  // measure the log calls, not the terminal
    HalCamera::Buffer buffer(HalCamera::IMPORTED_FD, -1, 8192, "Bench");
    HalCamera::MonitorRegistry& monitor = *HalCamera::MonitorRegistry::Instance();
    monitor.AddMonitorCameraBuffer(buffer, buffer, buffer);
    Clock::duration check{};
    Clock::duration lookup{};
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(monitor.CheckTime("MapApva", 10, buffer));
        Clock::time_point middle = Clock::now();
        benchmark::DoNotOptimize(monitor.FindBufferRecord(buffer));
        Clock::time_point end = Clock::now();
        check += middle - start;
        lookup += end - middle;
    }
    double iterations = static_cast<double>(state.iterations());
    state.counters["check_ns"] = std::chrono::duration<double, std::nano>(check).count() / iterations;
    state.counters["lookup_ns"] = std::chrono::duration<double, std::nano>(lookup).count() / iterations;
    state.counters["ratio"] = std::chrono::duration<double>(check) / std::chrono::duration<double>(lookup);
}
BENCHMARK(BM_TimeCheckAgainstLookup);

}  // namespace

BENCHMARK_MAIN();

// Registry throughput: one add and one delete of a buffer record per
// iteration, from 1 and 8 threads at once (each thread with its own buffer).
#include <benchmark/benchmark.h>

#include "buffer.h"
#include "monitor/monitor_registry.h"

namespace {

void BM_MonitorAddDelete(benchmark::State& state)
{
    HalCamera::Buffer buffer(HalCamera::IMPORTED_FD, -1, 8192, "Bench");
    HalCamera::MonitorRegistry& monitor = *HalCamera::MonitorRegistry::Instance();
    for (auto _ : state) {
        monitor.AddMonitorCameraBuffer(buffer, buffer, buffer);
        monitor.DelMonitorCameraBuffer(buffer);
    }
    // The destructor deregisters once more; keep the record for it.
    monitor.AddMonitorCameraBuffer(buffer, buffer, buffer);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MonitorAddDelete)->Threads(1)->Threads(8)->UseRealTime();

// The full life the address manager drives: add, descriptor, CPU mapping,
// device mapping, their releases, delete.
void BM_MonitorBufferLife(benchmark::State& state)
{
    HalCamera::Buffer buffer(HalCamera::IMPORTED_FD, -1, 8192, "Bench");
    buffer.SetIova(0x1000, 256);
    HalCamera::MonitorRegistry& monitor = *HalCamera::MonitorRegistry::Instance();
    for (auto _ : state) {
        monitor.AddMonitorCameraBuffer(buffer, buffer, buffer);
        monitor.AddMonitorFd(buffer);
        monitor.AddMonitorApva(buffer);
        monitor.AddMonitorIova(buffer, 256);
        monitor.DelMonitorIova(buffer);
        monitor.DelMonitorApva(buffer);
        monitor.DelMonitorFd(buffer);
        monitor.DelMonitorCameraBuffer(buffer);
    }
    monitor.AddMonitorCameraBuffer(buffer, buffer, buffer);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MonitorBufferLife)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// What the simulator's device coherence costs: one cache maintenance through
// the library on a buffer with a device view (mode on) against the same
// maintenance on a buffer without one (mode off), both timed in every
// iteration, so that the ratio comes from one run.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_support.h"
#include "camera_buffer_formats.h"
#include "camera_buffer_operator.h"
#include "camera_buffer_status.h"
#include "devsim/simulator.h"

namespace {

using CambufBench::Clock;
using CambufBench::Seconds;
using DevSim::Coherence;
using HalCamera::CameraBufferOperator;
using HalCamera::FORMAT_RGBA_8888;
using BufferRef = std::shared_ptr<HalCamera::ICameraBuffer>;

constexpr uint64_t USAGE_CPU = 1;

// Rows of 1024 four-byte pixels, written once so that every page is there.
BufferRef Buffer(uint64_t bytes)
{
    BufferRef buffer = CameraBufferOperator::AllocCamBuffer(1024, static_cast<uint32_t>(bytes / 4096), FORMAT_RGBA_8888,
                                                            USAGE_CPU, "Bench");
    if (buffer != nullptr && buffer->GetApva() != nullptr) {
        std::memset(buffer->GetApva(), 0x5A, buffer->GetSize());
    }
    return buffer;
}

// Arguments: bytes, 0 clean or 1 invalidate.
void BM_MaintenanceWithDeviceView(benchmark::State& state)
{
    CambufBench::ScratchDeviceRoot root;
    root.AddBoardFile();
    DevSim::Simulator sim;
    const uint64_t bytes = static_cast<uint64_t>(state.range(0));
    const bool invalidate = state.range(1) != 0;
    sim.SetCoherence(Coherence::kFull);
    BufferRef plain = Buffer(bytes);
    sim.SetCoherence(Coherence::kNone);
    BufferRef modelled = Buffer(bytes);
    if (plain == nullptr || modelled == nullptr || plain->GetSize() < bytes || modelled->GetSize() < bytes) {
        state.SkipWithError("no buffer");
        return;
    }
    auto maintain = [&](const BufferRef& buffer, Coherence mode) {
        sim.SetCoherence(mode);
        Clock::time_point start = Clock::now();
        int32_t status = invalidate ? buffer->CacheInvalidateLocal(0, bytes) : buffer->CacheCleanLocal(0, bytes);
        return status == HalCamera::OK ? Clock::now() - start : Clock::duration::min();
    };
    Clock::duration onTime{};
    Clock::duration offTime{};
    bool onFirst = true;
    for (auto _ : state) {
        Clock::duration first = maintain(onFirst ? modelled : plain, onFirst ? Coherence::kNone : Coherence::kFull);
        Clock::duration second = maintain(onFirst ? plain : modelled, onFirst ? Coherence::kFull : Coherence::kNone);
        if (first == Clock::duration::min() || second == Clock::duration::min()) {
            state.SkipWithError("maintenance failed");
            break;
        }
        onTime += onFirst ? first : second;
        offTime += onFirst ? second : first;
        onFirst = !onFirst;
        state.SetIterationTime(Seconds(first + second));
    }
    sim.SetCoherence(Coherence::kFull);
    double iterations = static_cast<double>(state.iterations());
    state.counters["on_us"] = Seconds(onTime) * 1e6 / iterations;
    state.counters["off_us"] = Seconds(offTime) * 1e6 / iterations;
    state.counters["ratio"] = Seconds(onTime) / Seconds(offTime);
}
BENCHMARK(BM_MaintenanceWithDeviceView)
    ->ArgNames({"bytes", "invalidate"})
    ->Args({64 << 10, 0})
    ->Args({64 << 10, 1})
    ->Args({4 << 20, 0})
    ->Args({4 << 20, 1})
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();

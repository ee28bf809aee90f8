// What the pool road costs over the bitmap allocator it stands on. Each
// iteration runs one pool buffer's life through the front door
// (AllocCamBufferFromMemPool and the release of the last reference: the
// camera buffer, the monitors, the pool manager and the pool) and one
// alloc + free of the same size on a bare allocator of the same shape, and
// reports their ratio. A second family runs camera-like frames (1, 3 and
// 12 MiB in a 256 MiB pool of 1 MiB granules) on 1 and 8 threads, each
// thread keeping a few frames in flight, through the road and bare.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <deque>
#include <memory>
#include <string>

#include "bench_pool.h"
#include "bench_support.h"
#include "camera_buf_mempool/memory_pool/memory_allocator/dynamic_fit_memory_allocator.h"
#include "camera_buf_mempool/memory_pool/memory_pool_manager.h"
#include "camera_buffer_log_api.h"
#include "camera_buffer_operator.h"
#include "fake_camera_buffer.h"
#include "parameter_store.h"

namespace {

using CambufBench::BenchPool;
using CambufBench::Clock;
using CambufBench::LogLevelScope;
using CambufBench::Seconds;
using HalCamera::CameraBufferOperator;
using HalCamera::DynamicFitMemoryAllocator;

constexpr uint64_t KIB = 1024;
constexpr uint64_t MIB = 1024 * KIB;

// A pool buffer through the front door; empty when the pool is full.
class RoadItem {
public:
    RoadItem(uint32_t poolIndex, uint64_t size)
        : m_buffer(CameraBufferOperator::AllocCamBufferFromMemPool(poolIndex, static_cast<uint32_t>(size), "BenchItem"))
    {
    }
    bool Ok() const { return m_buffer != nullptr; }

private:
    std::shared_ptr<HalCamera::ICameraBuffer> m_buffer;
};

// range(0): item size in KiB; range(1): log level.
void RoadOverAllocator(benchmark::State& state)
{
    const uint64_t itemSize = static_cast<uint64_t>(state.range(0)) * KIB;
    const uint64_t poolSize = 64 * MIB;
    constexpr int32_t GRANULE = 4096;
    BenchPool pool(poolSize, GRANULE);
    DynamicFitMemoryAllocator bare(HalCamera::ALLOC_ALGO_FIRST_FIT);
    if (!pool.Ok() || bare.InitMemoryInfo(poolSize, GRANULE) != HalCamera::OK) {
        state.SkipWithError("pool setup failed");
        return;
    }
    LogLevelScope level(static_cast<int32_t>(state.range(1)));
    double roadSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        {
            RoadItem item(pool.Index(), itemSize);
            benchmark::DoNotOptimize(item.Ok());
        }
        const Clock::time_point middle = Clock::now();
        const uint64_t offset = bare.Alloc(itemSize);
        benchmark::DoNotOptimize(offset);
        (void)bare.Free(offset, itemSize);
        const Clock::time_point end = Clock::now();
        roadSeconds += Seconds(middle - start);
        bareSeconds += Seconds(end - middle);
        state.SetIterationTime(Seconds(middle - start));
    }
    state.counters["road/allocator"] = (bareSeconds > 0) ? roadSeconds / bareSeconds : 0.0;
}

constexpr uint64_t CAMERA_SIZES[] = {1 * MIB, 3 * MIB, 12 * MIB};
constexpr size_t FRAMES_IN_FLIGHT = 3;

// The camera pool of the running benchmark, made by its Setup.
struct CameraPool {
    std::unique_ptr<BenchPool> pool;
    std::unique_ptr<DynamicFitMemoryAllocator> bare;
};
CameraPool g_camera;

void SetUpCameraPool(const benchmark::State&)
{
    g_camera.pool = std::make_unique<BenchPool>(256 * MIB, static_cast<int32_t>(1 * MIB));
    g_camera.bare = std::make_unique<DynamicFitMemoryAllocator>(HalCamera::ALLOC_ALGO_FIRST_FIT);
    (void)g_camera.bare->InitMemoryInfo(256 * MIB, static_cast<int32_t>(1 * MIB));
}

void TearDownCameraPool(const benchmark::State&)
{
    g_camera.pool.reset();
    g_camera.bare.reset();
}

// range(0): 1 through the road, 0 bare. Each thread keeps its latest frames.
void CameraFrames(benchmark::State& state)
{
    const bool road = state.range(0) != 0;
    LogLevelScope level(1);
    size_t next = static_cast<size_t>(state.thread_index());
    std::deque<std::unique_ptr<RoadItem>> roadFrames;
    std::deque<std::pair<uint64_t, uint64_t>> bareFrames;
    uint64_t failed = 0;
    for (auto _ : state) {
        const uint64_t size = CAMERA_SIZES[next++ % 3];
        if (road) {
            if (roadFrames.size() == FRAMES_IN_FLIGHT) {
                roadFrames.pop_front();
            }
            auto frame = std::make_unique<RoadItem>(g_camera.pool->Index(), size);
            failed += frame->Ok() ? 0 : 1;
            roadFrames.push_back(std::move(frame));
        } else {
            if (bareFrames.size() == FRAMES_IN_FLIGHT) {
                (void)g_camera.bare->Free(bareFrames.front().first, bareFrames.front().second);
                bareFrames.pop_front();
            }
            const uint64_t offset = g_camera.bare->Alloc(size);
            if (offset == ULONG_MAX) {
                ++failed;
            } else {
                bareFrames.emplace_back(offset, size);
            }
        }
    }
    roadFrames.clear();
    for (const auto& [offset, size] : bareFrames) {
        (void)g_camera.bare->Free(offset, size);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = benchmark::Counter(static_cast<double>(failed));
}

}  // namespace

BENCHMARK(RoadOverAllocator)->ArgNames({"item_kib", "log_level"})->ArgsProduct({{16, 1024}, {1, 4}})->UseManualTime();
BENCHMARK(CameraFrames)
    ->ArgName("road")
    ->Arg(0)
    ->Arg(1)
    ->Setup(&SetUpCameraPool)
    ->Teardown(&TearDownCameraPool)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

int main(int argc, char** argv)
{
    ParameterHost::SetParameter("ro.logsystem.usertype", "1");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Whether camera threads wait on each other. Each case runs the same work on
// one thread and then on eight threads together, alternating a few rounds,
// and reports the eight-thread rate over the one-thread rate ("scaling") and
// the percentiles of one operation's time on each:
// - PoolRoad: pool buffer lives through the front door, camera-like frames
//   (1, 3, 12 MiB) in one shared 256 MiB pool of 1 MiB granules (shape 0) or
//   in a pool of each thread's own (shape 1);
// - OwnRoad: AllocCamBuffer + release of a 1920x1080 frame with a CPU
//   mapping, beside the same kernel requests made bare on the simulator;
// - KernelLife: the system calls the simulator makes for that life, without
//   the simulator: the kernel's own scaling, the wall under OwnRoad;
// - GetIova: a mapped device type, each thread on a buffer of its own;
// - PoolOverOwn: a pool buffer life over an own allocation of the same frame;
// - Ceiling: work that shares nothing between threads, what eight threads
//   can reach on this machine at this moment.
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bare_requests.h"
#include "bench_pool.h"
#include "bench_support.h"
#include "camera_buffer_device.h"
#include "camera_buffer_formats.h"
#include "camera_buffer_log_api.h"
#include "camera_buffer_operator.h"
#include "devsim/simulator.h"
#include "log/osa.h"
#include "parameter_store.h"

namespace {

using CambufBench::BareBufferLife;
using CambufBench::BenchPool;
using CambufBench::Clock;
using CambufBench::KernelBufferLife;
using CambufBench::LogLevelScope;
using CambufBench::Seconds;
using HalCamera::CameraBufferOperator;
using HalCamera::FORMAT_NV21;
using HalCamera::FORMAT_RGBA_8888;
using HalCamera::Os::Osa;
using BufferRef = std::shared_ptr<HalCamera::ICameraBuffer>;

constexpr uint64_t MIB = 1024 * 1024;
constexpr size_t THREADS = 8;
constexpr int ROUNDS = 3;
constexpr uint32_t PREVIEW_WIDTH = 1920;
constexpr uint32_t PREVIEW_HEIGHT = 1080;
constexpr uint64_t USAGE_CPU = 1;
constexpr uint32_t ISP_DEVICE = HalCamera::CAMERA_DEVICE_2;
constexpr uint64_t CAMERA_SIZES[] = {1 * MIB, 3 * MIB, 12 * MIB};
constexpr size_t FRAMES_IN_FLIGHT = 3;
constexpr uint64_t POOL_SIZE = 256 * MIB;
constexpr int32_t POOL_GRANULE = 1 * MIB;

// A device root with a board file and the default size limit, and the
// simulator behind the device paths.
struct Host : CambufBench::ScratchDeviceRoot {
    Host()
    {
        AddBoardFile();
        AddConfigurationFile();
    }
    DevSim::Simulator sim;
};

// One thread's work: Step(i) does one operation, false when it failed.
struct Worker {
    std::function<bool(size_t)> step;
    std::function<void()> finish;  // gives back what the steps kept
};
using MakeWorker = std::function<Worker(size_t thread)>;

struct Measure {
    double seconds = 0;  // wall time of the whole run
    uint64_t operations = 0;
    uint64_t failed = 0;
    std::vector<uint32_t> nanos;  // each operation's time

    double Rate() const { return seconds > 0 ? static_cast<double>(operations) / seconds : 0; }
    double Percentile(double p)
    {
        if (nanos.empty()) {
            return 0;
        }
        auto at = nanos.begin() + static_cast<std::ptrdiff_t>(p * static_cast<double>(nanos.size() - 1));
        std::nth_element(nanos.begin(), at, nanos.end());
        return *at;
    }
};

// `perThread` operations on each of `threads` threads, started together.
void RunThreads(size_t threads, size_t perThread, const MakeWorker& make, Measure& total)
{
    std::vector<Worker> workers;
    for (size_t t = 0; t < threads; ++t) {
        workers.push_back(make(t));
    }
    std::vector<std::vector<uint32_t>> nanos(threads, std::vector<uint32_t>(perThread));
    std::vector<uint64_t> failed(threads, 0);
    std::atomic<size_t> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> running;
    for (size_t t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            ++ready;
            while (!go.load(std::memory_order_acquire)) {
            }
            // Counted here and stored once: the threads' counters share a cache line.
            uint64_t failures = 0;
            for (size_t i = 0; i < perThread; ++i) {
                const Clock::time_point start = Clock::now();
                const bool ok = workers[t].step(i);
                nanos[t][i] = static_cast<uint32_t>(std::chrono::nanoseconds(Clock::now() - start).count());
                failures += ok ? 0 : 1;
            }
            failed[t] = failures;
        });
    }
    while (ready.load() != threads) {
    }
    const Clock::time_point start = Clock::now();
    go.store(true, std::memory_order_release);
    for (std::thread& thread : running) {
        thread.join();
    }
    total.seconds += Seconds(Clock::now() - start);
    for (size_t t = 0; t < threads; ++t) {
        total.operations += perThread;
        total.failed += failed[t];
        total.nanos.insert(total.nanos.end(), nanos[t].begin(), nanos[t].end());
        if (workers[t].finish) {
            workers[t].finish();
        }
    }
}

// Rounds of one thread and of eight; the counters name both sides.
void Compare(benchmark::State& state, size_t perThread, const MakeWorker& make, const char* unit = "us")
{
    Measure one;
    Measure many;
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; ++round) {
            RunThreads(1, perThread * THREADS / 2, make, one);
            RunThreads(THREADS, perThread, make, many);
        }
        state.SetIterationTime(one.seconds + many.seconds);
    }
    const double scale = (unit[0] == 'n') ? 1.0 : 1e-3;
    state.counters["rate1"] = one.Rate();
    state.counters["rate8"] = many.Rate();
    state.counters["scaling"] = one.Rate() > 0 ? many.Rate() / one.Rate() : 0;
    state.counters[std::string("p50_1_") + unit] = one.Percentile(0.5) * scale;
    state.counters[std::string("p99_1_") + unit] = one.Percentile(0.99) * scale;
    state.counters[std::string("p999_1_") + unit] = one.Percentile(0.999) * scale;
    state.counters[std::string("p50_8_") + unit] = many.Percentile(0.5) * scale;
    state.counters[std::string("p99_8_") + unit] = many.Percentile(0.99) * scale;
    state.counters[std::string("p999_8_") + unit] = many.Percentile(0.999) * scale;
    state.counters["tail"] = one.Percentile(0.5) > 0 ? many.Percentile(0.99) / one.Percentile(0.5) : 0;
    state.counters["failed"] = static_cast<double>(one.failed + many.failed);
}

// Each step releases the oldest frame and takes a new one: one buffer life.
Worker FramesWorker(uint32_t poolIndex, size_t thread)
{
    auto frames = std::make_shared<std::deque<BufferRef>>();
    Worker worker;
    worker.step = [frames, poolIndex, thread](size_t i) {
        if (frames->size() == FRAMES_IN_FLIGHT) {
            frames->pop_front();
        }
        const uint64_t size = CAMERA_SIZES[(i + thread) % 3];
        BufferRef frame =
            CameraBufferOperator::AllocCamBufferFromMemPool(poolIndex, static_cast<uint32_t>(size), "BenchFrame");
        const bool ok = frame != nullptr;
        frames->push_back(std::move(frame));
        return ok;
    };
    worker.finish = [frames] { frames->clear(); };
    return worker;
}

// range(0): 0 one shared pool, 1 a pool of each thread's own; range(1): log level.
void PoolRoad(benchmark::State& state)
{
    Host host;
    LogLevelScope level(static_cast<int32_t>(state.range(1)));
    std::vector<std::unique_ptr<BenchPool>> pools;
    for (size_t t = 0; t < (state.range(0) == 0 ? 1 : THREADS); ++t) {
        pools.push_back(std::make_unique<BenchPool>(POOL_SIZE, POOL_GRANULE));
        if (!pools.back()->Ok()) {
            state.SkipWithError("pool setup failed");
            return;
        }
    }
    Compare(state, 20000,
            [&pools](size_t thread) { return FramesWorker(pools[thread % pools.size()]->Index(), thread); });
}
BENCHMARK(PoolRoad)
    ->ArgNames({"own_pools", "log_level"})
    ->ArgsProduct({{0, 1}, {1, 4}})
    ->Iterations(1)
    ->UseManualTime();

// The bytes of the frame each life allocates; 0 when the library refuses it.
uint64_t PreviewFrameSize()
{
    BufferRef frame =
        CameraBufferOperator::AllocCamBuffer(PREVIEW_WIDTH, PREVIEW_HEIGHT, FORMAT_NV21, USAGE_CPU, "Bench");
    return (frame == nullptr) ? 0 : frame->GetSize();
}

// range(0): 0 the library, 1 the same requests bare; range(1): log level.
void OwnRoad(benchmark::State& state)
{
    Host host;
    LogLevelScope level(static_cast<int32_t>(state.range(1)));
    const uint64_t size = PreviewFrameSize();
    const int heapFd = Osa::Open("/dev/dma_heap/system_heap", O_RDONLY | O_CLOEXEC);
    if (size == 0 || heapFd < 0) {
        state.SkipWithError("the preview frame or the heap is refused");
        if (heapFd >= 0) {
            Osa::Close(heapFd);
        }
        return;
    }
    const bool bare = state.range(0) != 0;
    Compare(state, 1500, [bare, heapFd, size](size_t) {
        Worker worker;
        if (bare) {
            worker.step = [heapFd, size](size_t) { return BareBufferLife(heapFd, size); };
        } else {
            worker.step = [](size_t) {
                return CameraBufferOperator::AllocCamBuffer(PREVIEW_WIDTH, PREVIEW_HEIGHT, FORMAT_NV21, USAGE_CPU,
                                                            "Bench") != nullptr;
            };
        }
        return worker;
    });
    Osa::Close(heapFd);
}
BENCHMARK(OwnRoad)->ArgNames({"bare", "log_level"})->ArgsProduct({{0, 1}, {1, 4}})->Iterations(1)->UseManualTime();

// Each life maps and unmaps: the process's mapping lock serialises that part.
void KernelLife(benchmark::State& state)
{
    Host host;
    const uint64_t size = PreviewFrameSize();
    if (size == 0) {
        state.SkipWithError("the preview frame is refused");
        return;
    }
    Compare(state, 1500, [size](size_t) {
        Worker worker;
        worker.step = [size](size_t) { return KernelBufferLife(size); };
        return worker;
    });
}
BENCHMARK(KernelLife)->Iterations(1)->UseManualTime();

constexpr size_t QUERIES_PER_STEP = 100;

// Each thread asks a buffer of its own for its mapped ISP address.
void GetIova(benchmark::State& state)
{
    Host host;
    std::vector<BufferRef> buffers;
    for (size_t t = 0; t < THREADS; ++t) {
        buffers.push_back(CameraBufferOperator::AllocCamBuffer(256, 256, FORMAT_RGBA_8888, USAGE_CPU, "Bench"));
        if (buffers.back() == nullptr || buffers.back()->GetIova(ISP_DEVICE, 0, true) == 0) {
            state.SkipWithError("no mapping");
            return;
        }
    }
    Compare(
        state, 20000,
        [&buffers](size_t thread) {
            Worker worker;
            HalCamera::ICameraBuffer* buffer = buffers[thread].get();
            worker.step = [buffer](size_t) {
                uint64_t sum = 0;
                for (size_t q = 0; q < QUERIES_PER_STEP; ++q) {
                    sum += buffer->GetIova(ISP_DEVICE, 0, true);
                }
                benchmark::DoNotOptimize(sum);
                return sum != 0;
            };
            return worker;
        },
        "ns");
}
BENCHMARK(GetIova)->Iterations(1)->UseManualTime();

// Each thread on a mutex and a table of its own, as GetIova on its own buffer.
void Ceiling(benchmark::State& state)
{
    struct Private {
        std::mutex mutex;
        std::unordered_map<uint32_t, uint64_t> table{{HalCamera::CAMERA_DEVICE_DEFAULT, 0x1000}, {ISP_DEVICE, 0x2000}};
    };
    std::vector<std::unique_ptr<Private>> privates;
    for (size_t t = 0; t < THREADS; ++t) {
        privates.push_back(std::make_unique<Private>());
    }
    Compare(
        state, 20000,
        [&privates](size_t thread) {
            Worker worker;
            Private* own = privates[thread].get();
            worker.step = [own](size_t) {
                uint64_t sum = 0;
                for (size_t q = 0; q < QUERIES_PER_STEP; ++q) {
                    std::lock_guard<std::mutex> lock(own->mutex);
                    sum += own->table.find(ISP_DEVICE)->second;
                }
                benchmark::DoNotOptimize(sum);
                return sum != 0;
            };
            return worker;
        },
        "ns");
}
BENCHMARK(Ceiling)->Iterations(1)->UseManualTime();

// One thread: a pool buffer life of a 1920x1080 frame over an own allocation
// of the same frame through the front door, alternating.
void PoolOverOwn(benchmark::State& state)
{
    Host host;
    LogLevelScope level(static_cast<int32_t>(state.range(0)));
    BenchPool pool(POOL_SIZE, POOL_GRANULE);
    const HalCamera::BufferParam frame{PREVIEW_WIDTH, PREVIEW_HEIGHT, FORMAT_NV21, USAGE_CPU};
    Clock::duration poolTime{};
    Clock::duration ownTime{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const bool pooled = CameraBufferOperator::AllocCamBufferFromMemPool(pool.Index(), frame, "Bench") != nullptr;
        const Clock::time_point middle = Clock::now();
        const bool own = CameraBufferOperator::AllocCamBuffer(PREVIEW_WIDTH, PREVIEW_HEIGHT, FORMAT_NV21, USAGE_CPU,
                                                              "Bench") != nullptr;
        const Clock::time_point end = Clock::now();
        if (!pooled || !own) {
            state.SkipWithError("an allocation failed");
            break;
        }
        poolTime += middle - start;
        ownTime += end - middle;
        state.SetIterationTime(Seconds(end - start));
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["pool_us"] = Seconds(poolTime) * 1e6 / iterations;
    state.counters["own_us"] = Seconds(ownTime) * 1e6 / iterations;
    state.counters["pool/own"] = Seconds(poolTime) / Seconds(ownTime);
}
BENCHMARK(PoolOverOwn)->ArgName("log_level")->Arg(1)->Arg(4)->UseManualTime();

}  // namespace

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

// What the front door costs: a camera buffer's life against the kernel
// requests it makes, address queries against a plain locked lookup, the
// user-space cache loop's throughput, the heap bytes one live buffer takes
// beyond its pixels, and what its graphics handle adds. Ratios are against baselines run in the same process.
#include <fcntl.h>
#include <linux/dma-buf.h>
#include <linux/dma-heap.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bare_requests.h"
#include "bench_support.h"
#include "camera_buffer_formats.h"
#include "camera_buffer_log_api.h"
#include "camera_buffer_operator.h"
#include "camera_handle_adapter.h"
#include "device_path.h"
#include "devsim/simulator.h"
#include "hal_repository_path.h"
#include "log/osa.h"
#include "open_descriptors.h"

namespace {

using CambufBench::BareBufferLife;
using CambufBench::Clock;
using CambufBench::Seconds;
using HalCamera::CameraBufferOperator;
using HalCamera::FORMAT_NV21;
using HalCamera::FORMAT_RGBA_8888;
using HalCamera::Os::Osa;
using BufferRef = std::shared_ptr<HalCamera::ICameraBuffer>;

constexpr uint32_t PREVIEW_WIDTH = 1920;
constexpr uint32_t PREVIEW_HEIGHT = 1080;
constexpr uint64_t USAGE_CPU = 1;
constexpr uint32_t ISP_DEVICE = 258;
constexpr int QUERIES_PER_ITERATION = 1000;

// A device root with a board file and a HAL repository with the default
// limit, so that no lookup misses on every call.
struct HostRoot : CambufBench::ScratchDeviceRoot {
    HostRoot()
    {
        AddBoardFile();
        AddConfigurationFile();
    }
};

// Times both cycles in every iteration, alternating which goes first.
template <typename Measured, typename Baseline>
void RunPair(benchmark::State& state, Measured measured, Baseline baseline)
{
    Clock::duration measuredTime{};
    Clock::duration baselineTime{};
    bool measuredFirst = true;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        bool ok = measuredFirst ? measured() : baseline();
        Clock::time_point middle = Clock::now();
        ok = ok && (measuredFirst ? baseline() : measured());
        Clock::time_point end = Clock::now();
        if (!ok) {
            state.SkipWithError("a request failed");
            break;
        }
        measuredTime += measuredFirst ? middle - start : end - middle;
        baselineTime += measuredFirst ? end - middle : middle - start;
        measuredFirst = !measuredFirst;
        state.SetIterationTime(Seconds(end - start));
    }
    double iterations = static_cast<double>(state.iterations());
    state.counters["us"] = Seconds(measuredTime) * 1e6 / iterations;
    state.counters["base_us"] = Seconds(baselineTime) * 1e6 / iterations;
    state.counters["ratio"] = Seconds(measuredTime) / Seconds(baselineTime);
}

// Argument: the library's log level.
void BM_AllocCamBufferRelease(benchmark::State& state)
{
    HostRoot host;
    DevSim::Simulator sim;
    int32_t savedLevel = gHalLogLevel;
    gHalLogLevel = static_cast<int32_t>(state.range(0));
    uint64_t size =
        CameraBufferOperator::AllocCamBuffer(PREVIEW_WIDTH, PREVIEW_HEIGHT, FORMAT_NV21, USAGE_CPU, "Bench")->GetSize();
    int heapFd = Osa::Open("/dev/dma_heap/system_heap", O_RDONLY | O_CLOEXEC);
    auto measured = [] {
        return CameraBufferOperator::AllocCamBuffer(PREVIEW_WIDTH, PREVIEW_HEIGHT, FORMAT_NV21, USAGE_CPU, "Bench") !=
               nullptr;
    };
    auto baseline = [heapFd, size] { return BareBufferLife(heapFd, size); };
    RunPair(state, measured, baseline);
    Osa::Close(heapFd);
    gHalLogLevel = savedLevel;
}
BENCHMARK(BM_AllocCamBufferRelease)->Arg(1)->Arg(4)->UseManualTime();

// What naming each DMA-buf after its requestor adds to the requests of one
// buffer life: the bare life with the name against the bare life without.
void BM_DmaBufNameCost(benchmark::State& state)
{
    DevSim::Simulator sim;
    int heapFd = Osa::Open("/dev/dma_heap/system_heap", O_RDONLY | O_CLOEXEC);
    uint64_t size = 1920 * 1080 * 3 / 2;
    auto measured = [heapFd, size] { return BareBufferLife(heapFd, size, "preview"); };
    auto baseline = [heapFd, size] { return BareBufferLife(heapFd, size); };
    RunPair(state, measured, baseline);
    Osa::Close(heapFd);
}
BENCHMARK(BM_DmaBufNameCost)->UseManualTime();

// GetIova of a mapped device type, against a std::mutex and an unordered_map
// find of the same key. Argument: 0 the buffer itself, 2 a split of a split.
void BM_GetIovaMapped(benchmark::State& state)
{
    HostRoot host;
    DevSim::Simulator sim;
    BufferRef buffer = CameraBufferOperator::AllocCamBuffer(256, 256, FORMAT_RGBA_8888, USAGE_CPU, "Bench");
    BufferRef queried = buffer;
    for (int64_t depth = 0; depth < state.range(0); ++depth) {
        uint64_t rest = queried->GetSize() - 4096;
        queried = CameraBufferOperator::SplitCamBuffer(queried, {1, 1, FORMAT_RGBA_8888, USAGE_CPU, 0, 4096, rest, 0},
                                                       "Split");
    }
    if (buffer->GetIova(ISP_DEVICE, 0, true) == 0) {
        state.SkipWithError("no mapping");
        return;
    }
    std::mutex mutex;
    std::unordered_map<uint32_t, uint64_t> table{{256, 0x1000}, {ISP_DEVICE, 0x2000}};
    auto measured = [&queried] {
        uint64_t sum = 0;
        for (int i = 0; i < QUERIES_PER_ITERATION; ++i) {
            sum += queried->GetIova(ISP_DEVICE, 0, true);
        }
        benchmark::DoNotOptimize(sum);
        return sum != 0;
    };
    auto baseline = [&mutex, &table] {
        uint64_t sum = 0;
        for (int i = 0; i < QUERIES_PER_ITERATION; ++i) {
            std::lock_guard<std::mutex> lock(mutex);
            auto entry = table.find(ISP_DEVICE);
            sum += (entry == table.end()) ? 0 : entry->second;
        }
        benchmark::DoNotOptimize(sum);
        return sum != 0;
    };
    RunPair(state, measured, baseline);
}
BENCHMARK(BM_GetIovaMapped)->Arg(0)->Arg(2)->UseManualTime();

// The user-space line loop over a range. Arguments: bytes, 0 clean or 1 invalidate.
void BM_CacheLocal(benchmark::State& state)
{
    HostRoot host;
    DevSim::Simulator sim;
    const uint64_t bytes = static_cast<uint64_t>(state.range(0));
    BufferRef buffer = CameraBufferOperator::AllocCamBuffer(1024, static_cast<uint32_t>(bytes / 4096), FORMAT_RGBA_8888,
                                                            USAGE_CPU, "Bench");
    if (buffer == nullptr || buffer->GetSize() < bytes) {
        state.SkipWithError("no buffer");
        return;
    }
    bool invalidate = state.range(1) != 0;
    for (auto _ : state) {
        int32_t status = invalidate ? buffer->CacheInvalidateLocal(0, bytes) : buffer->CacheCleanLocal(0, bytes);
        if (status != HalCamera::OK) {
            state.SkipWithError("maintenance failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["GB/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * bytes) / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CacheLocal)->Args({64 << 10, 0})->Args({64 << 10, 1})->Args({4 << 20, 0})->Args({4 << 20, 1});

// A DMA-buf with a CPU mapping, got with the bare requests and kept until the end of its scope.
struct BareLiveBuffer {
    BareLiveBuffer(int heapFd, uint64_t length) : size(length)
    {
        dma_heap_allocation_data request{};
        request.len = size;
        request.fd_flags = O_RDWR | O_CLOEXEC;
        fd = Osa::Ioctl(heapFd, DMA_HEAP_IOCTL_ALLOC, &request) < 0 ? -1 : static_cast<int>(request.fd);
        apva = fd < 0 ? MAP_FAILED : Osa::Mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    ~BareLiveBuffer()
    {
        if (apva != MAP_FAILED) {
            Osa::Munmap(apva, size);
        }
        if (fd >= 0) {
            Osa::Close(fd);
        }
    }
    BareLiveBuffer(const BareLiveBuffer&) = delete;
    BareLiveBuffer& operator=(const BareLiveBuffer&) = delete;

    uint64_t size;
    int fd = -1;
    void* apva = MAP_FAILED;
};

// Heap bytes one live camera buffer takes beyond its pixels: the buffer, its
// records and the monitor's entries, as the allocator counts bytes in use. The
// simulated kernel's own bookkeeping for a live buffer is measured alone and
// taken off.
void BM_HeapBytesPerLiveBuffer(benchmark::State& state)
{
    HostRoot host;
    DevSim::Simulator sim;
    constexpr int BUFFERS = 64;
    uint64_t size = CameraBufferOperator::AllocCamBuffer(64, 64, FORMAT_RGBA_8888, USAGE_CPU, "Warm")->GetSize();
    int heapFd = Osa::Open("/dev/dma_heap/system_heap", O_RDONLY | O_CLOEXEC);
    double library = 0;
    double kernel = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<BareLiveBuffer>> bare;
        std::vector<BufferRef> live;
        bare.reserve(BUFFERS);
        live.reserve(BUFFERS);
        size_t before = mallinfo2().uordblks;
        for (int i = 0; i < BUFFERS; ++i) {
            bare.push_back(std::make_unique<BareLiveBuffer>(heapFd, size));
        }
        size_t middle = mallinfo2().uordblks;
        for (int i = 0; i < BUFFERS; ++i) {
            live.push_back(CameraBufferOperator::AllocCamBuffer(64, 64, FORMAT_RGBA_8888, USAGE_CPU, "Bench"));
        }
        size_t after = mallinfo2().uordblks;
        kernel = static_cast<double>(middle - before) / BUFFERS - sizeof(BareLiveBuffer);
        library = static_cast<double>(after - middle) / BUFFERS - kernel;
    }
    Osa::Close(heapFd);
    state.counters["heap_bytes_per_buffer"] = library;
    state.counters["simulator_bytes"] = kernel;
}
BENCHMARK(BM_HeapBytesPerLiveBuffer)->Iterations(3);

// What turning a live buffer into a graphics handle adds: descriptors, heap
// bytes (the handle, its cache entry, the allocator's note of a page) and the
// attribute page's size and resident bytes. Argument 0: own allocations,
// which get a page of their own; 1: their clones, on the process-wide page.
void BM_HandleCostPerLiveBuffer(benchmark::State& state)
{
    HostRoot host;
    DevSim::Simulator sim;
    constexpr int BUFFERS = 64;
    bool clones = state.range(0) != 0;
    BufferRef warm = CameraBufferOperator::AllocCamBuffer(64, 64, FORMAT_RGBA_8888, USAGE_CPU, "Warm");
    (void)HalCamera::CameraHandleAdapter::ConvertHandleFromHalBuffer(CameraBufferOperator::CloneCamBuffer(warm, "W"),
                                                                     "Warm");
    double descriptors = 0;
    double heapBytes = 0;
    double pageBytes = 0;
    double residentBytes = 0;
    for (auto _ : state) {
        std::vector<BufferRef> live;
        for (int i = 0; i < BUFFERS; ++i) {
            BufferRef own = CameraBufferOperator::AllocCamBuffer(64, 64, FORMAT_RGBA_8888, USAGE_CPU, "Bench");
            live.push_back(clones ? CameraBufferOperator::CloneCamBuffer(own, "Bench") : own);
        }
        size_t fdsBefore = CambufTest::OpenDescriptors().size();
        size_t heapBefore = mallinfo2().uordblks;
        for (const BufferRef& buffer : live) {
            if (HalCamera::CameraHandleAdapter::ConvertHandleFromHalBuffer(buffer, "Bench") == nullptr) {
                state.SkipWithError("a conversion failed");
                return;
            }
        }
        heapBytes = static_cast<double>(mallinfo2().uordblks - heapBefore) / BUFFERS;
        descriptors = static_cast<double>(CambufTest::OpenDescriptors().size() - fdsBefore) / BUFFERS;
        struct stat page {};
        if (Osa::Fstat(live.front()->GetShareAttrFd(), &page) == 0) {
            pageBytes = clones ? 0 : static_cast<double>(page.st_size);
            residentBytes = clones ? 0 : static_cast<double>(page.st_blocks) * 512;
        }
    }
    state.counters["descriptors_per_handle"] = descriptors;
    state.counters["heap_bytes_per_handle"] = heapBytes;
    state.counters["own_page_bytes"] = pageBytes;
    state.counters["own_page_resident_bytes"] = residentBytes;
}
BENCHMARK(BM_HandleCostPerLiveBuffer)->Arg(0)->Arg(1)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

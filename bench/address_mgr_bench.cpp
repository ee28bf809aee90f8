// What the address manager costs over the kernel requests it makes: each
// iteration runs one buffer life through BufferAddressMgr and the same
// requests issued bare, on the simulated devices, and reports their ratio.
#include <fcntl.h>
#include <linux/dma-buf.h>
#include <linux/dma-heap.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "buffer.h"
#include "camera_buffer_log_api.h"
#include "device_path.h"
#include "devsim/simulator.h"
#include "log/osa.h"
#include "memory/buffer_address_mgr.h"
#include "memory/cam_buf_ioctl.h"
#include "memory/camera_devices.h"
#include "monitor/monitor_registry.h"

namespace {

using CambufBench::Clock;
using CambufBench::Seconds;
using HalCamera::BufferAddressMgr;
using HalCamera::Os::Osa;

constexpr uint32_t WIDTH = 256;
constexpr uint32_t HEIGHT = 256;
constexpr uint32_t FOUR_BYTE_FORMAT = 261;

// The board file a device has; without it the monitor's time check would
// look for it again on every call.
struct DeviceRoot : CambufBench::ScratchDeviceRoot {
    DeviceRoot() { AddBoardFile(); }
};

// A registered own-allocation buffer, as the camera buffer holds it.
struct RegisteredBuffer {
    RegisteredBuffer() : buffer(WIDTH, HEIGHT, FOUR_BYTE_FORMAT, 0, "Bench")
    {
        HalCamera::MonitorRegistry::Instance()->AddMonitorCameraBuffer(buffer, buffer, buffer);
    }
    HalCamera::Buffer buffer;
};

struct BareHeap {
    BareHeap() : fd(Osa::Open("/dev/dma_heap/system_heap", O_RDONLY | O_CLOEXEC)) {}
    ~BareHeap() { Osa::Close(fd); }
    int fd;
};

int BareAlloc(int heapFd, uint64_t size)
{
    dma_heap_allocation_data request{};
    request.len = size;
    request.fd_flags = O_RDWR | O_CLOEXEC;
    if (Osa::Ioctl(heapFd, DMA_HEAP_IOCTL_ALLOC, &request) < 0) {
        return -1;
    }
    int fd = static_cast<int>(request.fd);
    dma_buf_sync clean{DMA_BUF_SYNC_WRITE | DMA_BUF_SYNC_END};
    (void)Osa::Ioctl(fd, DMA_BUF_IOCTL_SYNC, &clean);
    return fd;
}

int BareIommu(int devFd, int shareFd, uint32_t type, iommu_format& mapping)
{
    cam_buf_ioctl_data request{};
    request.share_fd = shareFd;
    request.type = type;
    request.iommu = mapping;
    int ret = Osa::Ioctl(devFd, CAM_BUF_IOCTL, &request);
    mapping = request.iommu;
    return ret;
}

// Sets the library's log level for one benchmark and restores it.
class LogLevelScope {
public:
    explicit LogLevelScope(const benchmark::State& state) : m_saved(gHalLogLevel)
    {
        gHalLogLevel = static_cast<int32_t>(state.range(0));
    }
    ~LogLevelScope() { gHalLogLevel = m_saved; }
    LogLevelScope(const LogLevelScope&) = delete;
    LogLevelScope& operator=(const LogLevelScope&) = delete;

private:
    int32_t m_saved;
};

// Errors only, and the default level.
void AtBothLogLevels(benchmark::internal::Benchmark* bench)
{
    bench->ArgName("log_level")->Arg(1)->Arg(4)->UseManualTime();
}

// Times both cycles in every iteration, in an order drawn at random so that
// neither always runs on a warm cache, and no periodic cost of the simulated
// kernel (every n-th request) keeps landing on the same side. Reports their
// ratio.
template <typename Managed, typename Bare>
void RunPair(benchmark::State& state, Managed managedCycle, Bare bareCycle)
{
    Clock::duration managed{};
    Clock::duration bare{};
    std::minstd_rand random(1);
    std::bernoulli_distribution coin(0.5);
    for (auto _ : state) {
        bool managedFirst = coin(random);
        Clock::time_point start = Clock::now();
        bool ok = managedFirst ? managedCycle() : bareCycle();
        Clock::time_point middle = Clock::now();
        ok = ok && (managedFirst ? bareCycle() : managedCycle());
        Clock::time_point end = Clock::now();
        if (!ok) {
            state.SkipWithError("a request failed");
            break;
        }
        managed += managedFirst ? middle - start : end - middle;
        bare += managedFirst ? end - middle : middle - start;
        state.SetIterationTime(Seconds(end - start));
    }
    double iterations = static_cast<double>(state.iterations());
    state.counters["mgr_us"] = Seconds(managed) * 1e6 / iterations;
    state.counters["bare_us"] = Seconds(bare) * 1e6 / iterations;
    state.counters["ratio"] = Seconds(managed) / Seconds(bare);
}

// Heap allocation, clean, CPU mapping; unmapping and close.
void BM_AllocRelease(benchmark::State& state)
{
    LogLevelScope logLevel(state);
    DeviceRoot deviceRoot;
    DevSim::Simulator sim;
    RegisteredBuffer registered;
    HalCamera::Buffer& buffer = registered.buffer;
    BareHeap heap;
    auto managed = [&buffer] {
        if (BufferAddressMgr::AllocMem(buffer, buffer) != HalCamera::OK) {
            return false;
        }
        BufferAddressMgr::ReleaseResource(buffer, buffer);
        return true;
    };
    auto bare = [&heap, size = buffer.size] {
        int fd = BareAlloc(heap.fd, size);
        void* apva = Osa::Mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        bool ok = fd >= 0 && apva != MAP_FAILED;
        Osa::Munmap(apva, size);
        Osa::Close(fd);
        return ok;
    };
    RunPair(state, managed, bare);
}
BENCHMARK(BM_AllocRelease)->Apply(AtBothLogLevels);

// The same with a mapping on the default camera device.
void BM_AllocMapRelease(benchmark::State& state)
{
    LogLevelScope logLevel(state);
    DeviceRoot deviceRoot;
    DevSim::Simulator sim;
    RegisteredBuffer registered;
    HalCamera::Buffer& buffer = registered.buffer;
    BareHeap heap;
    int devFd = HalCamera::CameraDevices::Instance()->GetCameraDevFd(HalCamera::CAMERA_DEVICE_DEFAULT);
    auto managed = [&buffer] {
        if (BufferAddressMgr::AllocMem(buffer, buffer) != HalCamera::OK ||
            BufferAddressMgr::RequestIova(buffer, buffer, HalCamera::CAMERA_DEVICE_DEFAULT, 0) != HalCamera::OK) {
            return false;
        }
        BufferAddressMgr::ReleaseResource(buffer, buffer);
        return true;
    };
    auto bare = [&heap, devFd, size = buffer.size] {
        int fd = BareAlloc(heap.fd, size);
        void* apva = Osa::Mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        iommu_format mapping{};
        bool ok = fd >= 0 && apva != MAP_FAILED && BareIommu(devFd, fd, CAM_BUF_MAP_IOVA, mapping) >= 0;
        Osa::Munmap(apva, size);
        ok = BareIommu(devFd, fd, CAM_BUF_UNMAP_IOVA, mapping) >= 0 && ok;
        Osa::Close(fd);
        return ok;
    };
    RunPair(state, managed, bare);
}
BENCHMARK(BM_AllocMapRelease)->Apply(AtBothLogLevels);

}  // namespace

BENCHMARK_MAIN();

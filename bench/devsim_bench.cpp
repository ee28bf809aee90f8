// How the device simulator scales: the same bare buffer lives (allocation,
// clean, CPU mapping, device mapping and their release) on one thread and
// spread over several, each thread on a camera device of its own. The ratio
// is the parallel throughput over the single-thread one.
#include <fcntl.h>
#include <linux/dma-buf.h>
#include <linux/dma-heap.h>
#include <sys/mman.h>

#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "devsim/cam_buf_abi.h"
#include "devsim/simulator.h"
#include "log/osa.h"

namespace {

using Clock = std::chrono::steady_clock;
using HalCamera::Os::Osa;

constexpr uint64_t kSize = 64 * 1024;
constexpr int kLivesPerThread = 200;

bool BufferLife(int heapFd, int camFd)
{
    dma_heap_allocation_data alloc{};
    alloc.len = kSize;
    alloc.fd_flags = O_RDWR | O_CLOEXEC;
    if (Osa::Ioctl(heapFd, DMA_HEAP_IOCTL_ALLOC, &alloc) < 0) {
        return false;
    }
    int fd = static_cast<int>(alloc.fd);
    dma_buf_sync clean{DMA_BUF_SYNC_WRITE | DMA_BUF_SYNC_END};
    bool ok = Osa::Ioctl(fd, DMA_BUF_IOCTL_SYNC, &clean) == 0;
    void* apva = Osa::Mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    DevSim::Abi::CamBufRecord map{};
    map.shareFd = fd;
    map.type = DevSim::Abi::kMapIova;
    map.quad32 = kSize;
    ok = ok && apva != MAP_FAILED && Osa::Ioctl(camFd, DevSim::Abi::kCamBufIoctl, &map) == 0;
    DevSim::Abi::CamBufRecord unmap = map;
    unmap.type = DevSim::Abi::kUnmapIova;
    ok = ok && Osa::Ioctl(camFd, DevSim::Abi::kCamBufIoctl, &unmap) == 0;
    if (apva != MAP_FAILED) {
        Osa::Munmap(apva, kSize);
    }
    Osa::Close(fd);
    return ok;
}

// Seconds for kLivesPerThread lives on each of the threads; false when a request failed.
bool RunLives(const std::vector<int>& camFds, int heapFd, double* seconds)
{
    std::vector<char> ok(camFds.size(), 1);
    Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (size_t t = 0; t < camFds.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLivesPerThread; ++i) {
                ok[t] = ok[t] && BufferLife(heapFd, camFds[t]);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (char each : ok) {
        if (each == 0) {
            return false;
        }
    }
    return true;
}

void BM_ParallelBufferLives(benchmark::State& state)
{
    const size_t threads = static_cast<size_t>(state.range(0));
    DevSim::Simulator sim;
    int heapFd = Osa::Open("/dev/dma_heap/system_heap", O_RDONLY | O_CLOEXEC);
    std::vector<int> camFds;
    for (size_t t = 0; t < threads; ++t) {
        camFds.push_back(Osa::Open(DevSim::CamNodePath(static_cast<uint32_t>(t + 1)).c_str(), O_RDONLY | O_CLOEXEC));
    }
    double single = 0;
    double parallel = 0;
    for (auto _ : state) {
        double one = 0;
        double many = 0;
        if (!RunLives({camFds[0]}, heapFd, &one) || !RunLives(camFds, heapFd, &many)) {
            state.SkipWithError("a request failed");
            break;
        }
        single += one;
        parallel += many;
        state.SetIterationTime(one + many);
    }
    // Lives per second with all threads over lives per second with one.
    state.counters["scaling"] = (static_cast<double>(threads) / parallel) / (1.0 / single);
    for (int fd : camFds) {
        Osa::Close(fd);
    }
    Osa::Close(heapFd);
}
BENCHMARK(BM_ParallelBufferLives)->Arg(4)->Arg(8)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();

// Several threads driving heaps and driver at once.
#include <sys/mman.h>

#include <thread>
#include <vector>

#include "device_client.h"

namespace DevSimTest {
namespace {

using namespace DevSim::Abi;

void Worker(int heapFd, int camFd, int rounds, int* failures)
{
    for (int i = 0; i < rounds; ++i) {
        Outcome buffer = Allocate(heapFd, 4096 * static_cast<uint64_t>(1 + i % 3));
        if (buffer.err != 0) {
            ++*failures;
            continue;
        }
        void* map = Osa::Mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, buffer.fd.Get(), 0);
        CamBufRecord record = Record(kMapIova, buffer.fd.Get());
        bool ok = map != MAP_FAILED && BufSync(buffer.fd.Get(), 6) == 0 && CamRequest(camFd, &record) == 0;
        CamBufRecord unmap = Record(kUnmapIova, buffer.fd.Get());
        unmap.quad24 = record.quad24;
        unmap.quad32 = record.quad32;
        ok = ok && CamRequest(camFd, &unmap) == 0;
        if (map != MAP_FAILED) {
            ok = Osa::Munmap(map, 4096) == 0 && ok;
        }
        *failures += ok ? 0 : 1;
    }
}

TEST(DevSimConcurrency, ParallelRequestsKeepTheStateConsistent)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 100;
    DevSim::Simulator sim;
    Outcome heap = OpenNode(DevSim::HeapNodePath("system_heap"));
    Outcome cam = OpenNode(DevSim::CamNodePath(0));
    ASSERT_EQ(heap.err, 0);
    ASSERT_EQ(cam.err, 0);

    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(Worker, heap.fd.Get(), cam.fd.Get(), kRounds, &failures[t]);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    }
    EXPECT_EQ(sim.MappingCount(), 0U);
    EXPECT_EQ(sim.RequestCount(DevSim::Request::kHeapAlloc), static_cast<uint64_t>(kThreads * kRounds));
    EXPECT_EQ(sim.RequestCount(DevSim::Request::kMapIova), static_cast<uint64_t>(kThreads * kRounds));
}

}  // namespace
}  // namespace DevSimTest

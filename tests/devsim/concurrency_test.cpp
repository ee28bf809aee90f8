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

// Threads on devices of their own, all mapping one shared buffer, duplicating
// and closing its descriptor: each device keeps its own mappings and the
// buffer one physical address and one record.
TEST(DevSimConcurrency, DevicesShareABufferWithoutLosingState)
{
    constexpr uint32_t kThreads = 8;
    constexpr int kRounds = 100;
    DevSim::Simulator sim;
    size_t baseline = sim.ObjectCount();
    {
        Outcome heap = OpenNode(DevSim::HeapNodePath("system_heap"));
        ASSERT_EQ(heap.err, 0);
        Outcome shared = Allocate(heap.fd.Get(), 4 * 4096);
        ASSERT_EQ(shared.err, 0);
        std::vector<uint64_t> phys(kThreads, 0);
        std::vector<int> failures(kThreads, 0);
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                Outcome cam = OpenNode(DevSim::CamNodePath(t + 1));
                for (int i = 0; i < kRounds && cam.err == 0; ++i) {
                    Fd copy(Osa::Dup(shared.fd.Get()));
                    CamBufRecord map = Record(kMapIova, copy.Get());
                    map.quad32 = 4096;
                    CamBufRecord physical = Record(kGetPhys, copy.Get());
                    bool ok = CamRequest(cam.fd.Get(), &map) == 0 && CamRequest(cam.fd.Get(), &physical) == 0;
                    CamBufRecord unmap = Record(kUnmapIova, shared.fd.Get());
                    unmap.quad24 = map.quad24;
                    unmap.quad32 = map.quad32;
                    ok = ok && CamRequest(cam.fd.Get(), &unmap) == 0;
                    failures[t] += ok ? 0 : 1;
                    phys[t] = PhysAddrOf(physical);
                }
                failures[t] += cam.err != 0 ? 1 : 0;
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (uint32_t t = 0; t < kThreads; ++t) {
            EXPECT_EQ(failures[t], 0) << "thread " << t;
            EXPECT_EQ(phys[t], phys[0]) << "thread " << t;
        }
        EXPECT_EQ(sim.MappingCount(), 0U);
        EXPECT_EQ(sim.PhysAddrOf(shared.fd.Get()), phys[0]);
    }
    EXPECT_EQ(sim.ObjectCount(), baseline) << "the buffer and every node descriptor are gone";
}

}  // namespace
}  // namespace DevSimTest

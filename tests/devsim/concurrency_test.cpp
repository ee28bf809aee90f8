// Several threads driving heaps and driver at once.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "device_client.h"

namespace DevSimTest {
namespace {

using namespace DevSim::Abi;

// One thread's rounds: allocate, map for the CPU, sync, map for the device and undo it all. A
// round adds at most one failure, to a counter no other thread touches, and the buffer's
// descriptor closes when the round ends.
void Worker(int heapFd, int camFd, int rounds, int* failures)
{
    for (int i = 0; i < rounds; ++i) {
        // Sizes cycle through one, two and three pages, so the first page mapped below exists in
        // each buffer.
        Outcome buffer = Allocate(heapFd, 4096 * static_cast<uint64_t>(1 + i % 3));
        if (buffer.err != 0) {
            ++*failures;
            continue;
        }
        void* map = Osa::Mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, buffer.fd.Get(), 0);
        CamBufRecord record = Record(kMapIova, buffer.fd.Get());
        // The && chain stops at the first failure, so the later requests of a broken round are not
        // sent.
        bool ok = map != MAP_FAILED && BufSync(buffer.fd.Get(), 6) == 0 && CamRequest(camFd, &record) == 0;
        CamBufRecord unmap = Record(kUnmapIova, buffer.fd.Get());
        // The driver wrote the address and size it chose into the map record; the unmap has to
        // hand the same pair back.
        unmap.quad24 = record.quad24;
        unmap.quad32 = record.quad32;
        ok = ok && CamRequest(camFd, &unmap) == 0;
        if (map != MAP_FAILED) {
            // Munmap stands on the left of && so that it runs even when an earlier step failed.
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
    // 8 threads of 100 rounds make 800 requests of each kind; a lost update of a counter would
    // give fewer.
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
    // Taken before any node is opened. The block below closes the nodes, the buffer and the
    // duplicates, so the count must come back to this value.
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
                // Thread t opens node t + 1, so no two threads share a device. A failed open runs
                // no rounds and is counted once after the loop.
                Outcome cam = OpenNode(DevSim::CamNodePath(t + 1));
                for (int i = 0; i < kRounds && cam.err == 0; ++i) {
                    Fd copy(Osa::Dup(shared.fd.Get()));
                    CamBufRecord map = Record(kMapIova, copy.Get());
                    map.quad32 = 4096;
                    CamBufRecord physical = Record(kGetPhys, copy.Get());
                    bool ok = CamRequest(cam.fd.Get(), &map) == 0 && CamRequest(cam.fd.Get(), &physical) == 0;
                    // Mapped through the duplicate but unmapped through the original descriptor:
                    // the mapping has to belong to the buffer, not to the descriptor number it was
                    // requested with.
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

// Requests are counted without the plan's lock: a rule armed for "the next
// request" while others are on their way must still fail exactly one.
TEST(DevSimConcurrency, ARuleArmedDuringRequestsFailsExactlyOne)
{
    constexpr int kThreads = 8;
    constexpr int kRules = 200;
    DevSim::Simulator sim;
    Outcome heap = OpenNode(DevSim::HeapNodePath("system_heap"));
    ASSERT_EQ(heap.err, 0);
    std::vector<Outcome> buffers;
    for (int t = 0; t < kThreads; ++t) {
        buffers.push_back(Allocate(heap.fd.Get(), 4096));
        ASSERT_EQ(buffers.back().err, 0);
    }
    // Also the index in the history where the worker threads' requests begin, as the opening and
    // the allocations come before it.
    const uint64_t before = sim.TotalRequestCount();
    std::atomic<bool> stop{false};
    std::vector<int> failed(kThreads, 0);
    std::vector<int> other(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!stop.load()) {
                // EIO is the error the rules inject; another errno is counted apart, since it
                // would be a real fault and not an armed one.
                int err = BufSync(buffers[t].fd.Get(), DMA_BUF_SYNC_WRITE | DMA_BUF_SYNC_END);
                (err == EIO ? failed[t] : other[t]) += err != 0 ? 1 : 0;
            }
        });
    }
    // Each rule after the last one's number has passed: two rules for one
    // number would fail one request.
    for (int r = 0; r < kRules; ++r) {
        sim.FailNextRequest(DevSim::Request::kBufSync, EIO, DevSim::Repeat::kOnce);
        // If the count reads 40 just after arming, the rule waits for request 41 at the latest, so
        // once the count passes 40 it has met its request and the next rule can be armed.
        const uint64_t armed = sim.RequestCount(DevSim::Request::kBufSync);  // the rule's number is at most one more
        while (sim.RequestCount(DevSim::Request::kBufSync) <= armed) {
            std::this_thread::yield();
        }
    }
    stop.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Summed only after the join: the last rule's request may have been counted while its thread
    // had not yet recorded the EIO.
    int failures = 0;
    for (int t = 0; t < kThreads; ++t) {
        failures += failed[t];
        EXPECT_EQ(other[t], 0) << "thread " << t;
    }
    EXPECT_EQ(failures, kRules);
    // The history keeps the first 1048576 requests: a loaded machine spins
    // through more while the rules pass.
    const uint64_t kept = std::min<uint64_t>(sim.TotalRequestCount(), uint64_t{1} << 20);
    std::vector<DevSim::Request> history = sim.RequestHistory();
    ASSERT_EQ(history.size(), kept);
    uint64_t syncs = 0;
    // From `before` on only syncs were sent, so each kept entry must be one. The min in the check
    // below keeps the unsigned subtraction from wrapping.
    for (uint64_t i = before; i < kept; ++i) {
        syncs += history[i] == DevSim::Request::kBufSync ? 1 : 0;
    }
    EXPECT_EQ(syncs, kept - std::min(before, kept)) << "each request is in the history once, in its place";
}

}  // namespace
}  // namespace DevSimTest

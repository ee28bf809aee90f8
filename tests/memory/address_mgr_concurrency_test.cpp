/*
 * Stress test for BufferAddressMgr: many threads allocate, map, sync and release buffers of
 * changing usage at the same time. Buffers are private to a thread, so any clash must come from
 * the state they share. Threads only count failures; the main thread checks the totals after
 * joining them.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "memory/camera_buf_heap.h"
#include "memory_fixture.h"
#include "test_buffer.h"
#include "usage.h"

namespace CambufTest {
namespace {

using HalCamera::BufferAddressMgr;
using HalCamera::OK;
namespace UsageBit = HalCamera::UsageBit;

class AddressMgrTest : public MemoryTest {};

// Each thread owns its buffers; the heap cache, the device singleton, the
// monitor and the driver are shared, and first used by all threads at once.
TEST_F(AddressMgrTest, ConcurrencyOfBuffersMappedAndReleasedOnManyThreads)
{
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 40;
    // The index below is taken modulo 5, which must match the number of entries.
    const uint64_t usages[] = {0, UsageBit::SW_READ_OFTEN, UsageBit::CONTIGUOUS, UsageBit::SECURE, UsageBit::ISP_NN};
    std::atomic<bool> go{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            // Holds the threads back until all have been created, so that their first calls
            // overlap.
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int round = 0; round < ROUNDS; ++round) {
                uint64_t usage = usages[(t + round) % 5];
                TestBuffer buffer(usage, "Thread" + std::to_string(t));
                int32_t ret = buffer.AllocMem();
                uint32_t device = 258 + static_cast<uint32_t>((t + round) % 12);  // 258..269
                // OR keeps an earlier error when a later call succeeds; this relies on OK being 0.
                ret |= BufferAddressMgr::RequestIova(*buffer, *buffer, 256, 0);
                ret |= BufferAddressMgr::RequestIova(*buffer, *buffer, device, TEST_SIZE);
                if (buffer->IsNeedPhyAddr()) {
                    ret |= BufferAddressMgr::RequestPhyAddr(*buffer, *buffer);
                }
                if (buffer->IsNeedApva()) {
                    ret |= HalCamera::CameraBufHeap::Instance().SyncCache(*buffer, HalCamera::SYNC_CPU_TO_DEVICE);
                }
                failures += ret != OK ? 1 : 0;
                // Even rounds release explicitly and odd rounds through the destructor, so both
                // paths run against each other.
                if (round % 2 == 0) {
                    buffer.Destroy();  // the others are released by their scope
                }
            }
        });
    }
    go = true;
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // By now the buffers are released, yet 8 * 40 = 320 entries are expected, so the simulator's
    // list keeps allocations after they are freed.
    EXPECT_EQ(Sim().Allocations().size(), static_cast<size_t>(THREADS * ROUNDS));
}

}  // namespace
}  // namespace CambufTest

/*
 * Puts a memory pool under load from eight worker threads in two ways. The first test lets the
 * workers allocate, fill, check and free items of one pool until a shared deadline, then stops and
 * destroys the pool after the workers have joined. The second allocates one item per worker up
 * front and lets the workers free them while the main thread destroys the pool. Expectations run
 * on the main thread; the stress workers pass their results back through atomic counters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "camera_buffer_status.h"
#include "pool_test_support.h"

namespace CambufTest {
namespace {

using HalCamera::MemoryPoolManager;
using HalCamera::OK;

// Eight is also the limit of the stress pattern, which has three bits for the thread number: a
// ninth thread would share its patterns with thread 0.
constexpr int THREADS = 8;
constexpr double DEFAULT_SECONDS = 2.0;

// CAMBUF_POOL_STRESS_SECONDS runs the stress longer.
double StressSeconds()
{
    const char* text = std::getenv("CAMBUF_POOL_STRESS_SECONDS");
    // atof gives 0 for text that is not a number, so an unset, unreadable, zero or negative value
    // falls back to the default.
    const double seconds = (text == nullptr) ? 0.0 : std::atof(text);
    return (seconds > 0.0) ? seconds : DEFAULT_SECONDS;
}

class MemoryPoolConcurrencyTest : public PoolTest {};

// Movable but not copyable, because the item has one owner; this lets a vector reorder its live
// items without releasing them.
struct LiveItem {
    std::unique_ptr<PoolItem> item;
    uint8_t pattern;
};

// Each thread fills its items with a pattern of its own and finds it whole
// when it frees them: no two live items overlap.
TEST_F(MemoryPoolConcurrencyTest, ThreadsWriteAndCheckTheirItems)
{
    gHalLogLevel = 1;
    constexpr uint64_t POOL_SIZE = 64 * MIB;
    auto poolBuffer = std::make_shared<SimPoolBuffer>(POOL_SIZE);
    ASSERT_TRUE(poolBuffer->IsMapped());
    const uint32_t index = CreatePool(poolBuffer, 4096);
    ASSERT_NE(index, 0u);
    // Computed once before the threads start, so they share one end time however late each one
    // begins.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(StressSeconds());
    std::atomic<uint64_t> corrupted{0};
    std::atomic<uint64_t> allocations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            // A fixed seed per thread repeats the same random sequence in every run; only the
            // interleaving of the threads differs.
            std::mt19937 random(static_cast<uint32_t>(t + 1));
            std::vector<LiveItem> live;
            // Checks the item before it is released, while its memory still belongs to this
            // thread. The last element is then moved into the gap, which releases the victim, and
            // the emptied tail is popped. When the victim is itself the last element, the move
            // leaves it as it was and pop_back releases it.
            auto freeOne = [&](size_t at) {
                LiveItem& victim = live[at];
                const uint8_t* data = victim.item->Data();
                const uint64_t size = (*victim.item)->size;
                for (uint64_t i = 0; i < size; ++i) {
                    if (data[i] != victim.pattern) {
                        ++corrupted;
                        // One wrong byte is enough, so the counter gives damaged items and not
                        // damaged bytes.
                        break;
                    }
                }
                live[at] = std::move(live.back());
                live.pop_back();
            };
            uint8_t serial = 0;
            while (std::chrono::steady_clock::now() < end) {
                // The empty check comes first because the next line divides by live.size(). Below
                // 24 items, a coin toss chooses between freeing and allocating.
                if (!live.empty() && (live.size() >= 24 || random() % 2 == 0)) {
                    freeOne(random() % live.size());
                    continue;
                }
                // From 4 KiB to 512 KiB in steps of 4 KiB. Eight threads with 24 items of 512 KiB
                // would need 96 MiB, so the 64 MiB pool can run full.
                const uint64_t size = (1 + random() % 128) * 4 * KIB;
                auto item = std::make_unique<PoolItem>(index, size, "Stress" + std::to_string(t));
                if (item->Alloc() != OK) {
                    continue;  // full for the moment
                }
                // Thread number in the top three bits, a counter in the low five: thread 7 writes
                // 0xe1 into its first item. Two threads never share a value, but items of one
                // thread that are 32 allocations apart do.
                const uint8_t pattern = static_cast<uint8_t>((t << 5) | (++serial & 0x1f));
                std::memset(item->Data(), pattern, size);
                live.push_back({std::move(item), pattern});
                ++allocations;
            }
            while (!live.empty()) {
                freeOne(live.size() - 1);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(corrupted.load(), 0u);
    EXPECT_GT(allocations.load(), 0u);
    RecordProperty("allocations", std::to_string(allocations.load()));

    // Clear bitmap, whole size available: the stop finds the pool empty.
    auto pool = MemoryPoolManager::Instance()->GetMemoryPool(index);
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->Stop(), OK);
    EXPECT_TRUE(pool->CheckRelease());
    // The test gives up its own reference before it asks the manager to destroy the pool.
    pool.reset();
    // The level was lowered for the stress; it goes back up before the destroy, whose log line is
    // looked for below.
    gHalLogLevel = 3;
    EXPECT_EQ(MemoryPoolManager::Instance()->DestroyMemoryPool(index), OK);
    EXPECT_TRUE(m_log.Contains("ReleaseMemoryPool<238>: delete poolIndex(" + std::to_string(index) + ") ok!"));
}

// The last frees race the destroy: the pool goes exactly once, after its
// last item, and no free meets a released pool or a deleted record.
TEST_F(MemoryPoolConcurrencyTest, ADestroyRacingTheLastFreesReleasesThePoolOnce)
{
    gHalLogLevel = 3;
    auto poolBuffer = std::make_shared<SimPoolBuffer>(4 * MIB);
    // Every round builds a new pool over the same buffer, so the buffer has to be usable again
    // after each release.
    for (int round = 0; round < 50; ++round) {
        const uint32_t index = CreatePool(poolBuffer, 4096);
        ASSERT_NE(index, 0u);
        std::vector<std::unique_ptr<PoolItem>> items;
        for (int i = 0; i < THREADS; ++i) {
            items.push_back(std::make_unique<PoolItem>(index, 16 * KIB));
            ASSERT_EQ(items.back()->Alloc(), OK);
        }
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < THREADS; ++i) {
            threads.emplace_back([&, i] {
                ++ready;
                // Start gate: the workers raise the count to 8 and spin until the main thread
                // makes it 9, so the frees and the destroy start as close together as possible.
                while (ready.load() <= THREADS) {
                }
                // Each thread touches only its own element and the vector no longer grows, so the
                // vector itself needs no lock.
                items[i].reset();
            });
        }
        while (ready.load() < THREADS) {
        }
        ++ready;
        EXPECT_EQ(MemoryPoolManager::Instance()->DestroyMemoryPool(index), OK);
        for (auto& thread : threads) {
            thread.join();
        }
        // Counted after the joins, when the last free is over whichever side won. The log is not
        // cleared between rounds, so an index used twice would also break the count.
        EXPECT_EQ(m_log.Count("ReleaseMemoryPool<238>: delete poolIndex(" + std::to_string(index) + ") ok!"), 1u)
            << "round " << round;
        EXPECT_EQ(MemoryPoolManager::Instance()->GetMemoryPool(index), nullptr);
    }
    EXPECT_FALSE(m_log.Contains("leak"));
    EXPECT_FALSE(m_log.Contains("not existed"));
    EXPECT_FALSE(m_log.Contains("can't find"));
    EXPECT_FALSE(m_log.Contains("is nullptr"));
}

}  // namespace
}  // namespace CambufTest

/*
 * Runs DynamicFitMemoryAllocator under eight threads and checks that it never hands out the same
 * granule twice, never misses free room in a mostly empty pool, and never allocates once it has
 * been stopped. A Worker drives random traffic and writes its id into a shared owner table, so a
 * double hand-out shows as a claim on a slot that is already taken. CheckAllItemClear plays two
 * parts: it reports whether everything came back, and in the stop test it is the call that stops
 * the pool. InitMemoryInfo must come first and also starts the pool anew.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "allocator_test_util.h"
#include "camera_buffer_status.h"
#include "fresh_process.h"
#include "parameter_store.h"
#include "platform_fixture.h"

using CambufTest::BitmapBits;
using CambufTest::KIB;
using HalCamera::ALLOC_ALGO_BEST_FIT;
using HalCamera::ALLOC_ALGO_FIRST_FIT;
using HalCamera::DynamicFitMemoryAllocator;
using HalCamera::MemAllocAlgoType;

namespace {

constexpr int THREADS = 8;
constexpr uint64_t GRANULE = 4 * KIB;
constexpr uint64_t GRANULES = 300;
// Ends inside a granule, so the partial last granule is in play too.
constexpr uint64_t POOL_SIZE = GRANULES * GRANULE + 1000;
constexpr size_t ITEMS_PER_THREAD = 4;
// Eight threads with four items of up to 16 granules could want 512 granules, more than the 300
// there are, so searches also run into a full pool.
constexpr uint64_t MAX_ITEM_GRANULES = 16;

// CAMBUF_STRESS_SECONDS when set; else short, and shorter still under the
// sanitizers, which slow every step.
std::chrono::milliseconds StressTime()
{
    const char* env = std::getenv("CAMBUF_STRESS_SECONDS");
    // Text that is not a number gives 0 and falls through to the built-in times; fractions work,
    // so 0.5 gives 500 ms.
    const double seconds = (env != nullptr) ? std::strtod(env, nullptr) : 0.0;
    if (seconds > 0.0) {
        return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return std::chrono::milliseconds(500);
#else
    return std::chrono::milliseconds(2000);
#endif
}

struct Item {
    uint64_t offset;
    uint64_t size;
};

uint64_t Granules(uint64_t size)
{
    return (size + GRANULE - 1) / GRANULE;
}

class DynamicFitAllocatorConcurrency : public CambufTest::PlatformFixture,
                                       public ::testing::WithParamInterface<MemAllocAlgoType> {
protected:
    void SetUp() override
    {
        PlatformFixture::SetUp();
        // Exhaustion is expected here; keep its bitmap dumps off the disk.
        ParameterHost::SetParameter("ro.logsystem.usertype", "1");
    }

    // One slot per granule: 0 means free, any other value is the id of the worker holding it,
    // which is why ids start at 1. The extra slot is for the 1000 bytes after the last whole
    // granule.
    std::vector<std::atomic<uint32_t>> m_owner = std::vector<std::atomic<uint32_t>>(GRANULES + 1);
    std::atomic<uint64_t> m_violations{0};
};

// One thread's traffic: every granule it gets is marked as its own and checked
// before it goes back.
class Worker {
public:
    Worker(DynamicFitMemoryAllocator& allocator, std::vector<std::atomic<uint32_t>>& owner,
           std::atomic<uint64_t>& violations, uint32_t id, bool unalignedSizes)
        : m_allocator(allocator),
          m_owner(owner),
          m_violations(violations),
          m_id(id),
          m_random(id * 7919),
          m_unalignedSizes(unalignedSizes)
    {
    }

    // True when the item was handed out.
    bool AllocOne()
    {
        uint64_t size = (1 + m_random() % MAX_ITEM_GRANULES) * GRANULE;
        if (m_unalignedSizes && m_random() % 2 == 0) {
            // Takes off 0 to 4095 bytes, so the item still needs the same number of granules:
            // three granules, 12288 bytes, shrink to 8193 at the least.
            size -= m_random() % GRANULE;
        }
        const uint64_t offset = m_allocator.Alloc(size);
        if (offset == ULONG_MAX) {
            return false;
        }
        ++m_allocations;
        // The offset must sit on a granule, and the rounded item must end by 1228800, which is 300
        // whole granules of the 1229800-byte pool. The 1000 bytes left over may not be handed out.
        if (offset % GRANULE != 0 || offset + Granules(size) * GRANULE > POOL_SIZE - POOL_SIZE % GRANULE) {
            ++m_violations;
        }
        for (uint64_t g = offset / GRANULE; g < offset / GRANULE + Granules(size) && g < m_owner.size(); ++g) {
            // Set afresh for each granule, since a failed compare_exchange_strong overwrites it
            // with the current owner.
            uint32_t none = 0;
            if (!m_owner[g].compare_exchange_strong(none, m_id)) {
                ++m_violations;
            }
        }
        m_items.push_back({offset, size});
        return true;
    }

    void FreeOne()
    {
        // Needs at least one item, which Step and FreeAll make sure of. The chosen one is replaced
        // by the last, so removal moves no other items.
        const size_t index = m_random() % m_items.size();
        const Item item = m_items[index];
        m_items[index] = m_items.back();
        m_items.pop_back();
        for (uint64_t g = item.offset / GRANULE; g < item.offset / GRANULE + Granules(item.size); ++g) {
            // The marks are cleared before Free, because another thread may get these granules as
            // soon as Free has given them back; clearing later would wipe or clash with its marks.
            if (m_owner[g].exchange(0) != m_id) {
                ++m_violations;
            }
        }
        if (m_allocator.Free(item.offset, item.size) != HalCamera::OK) {
            ++m_violations;
        }
    }

    // Allocates or frees at random, keeping a few items.
    bool Step()
    {
        // With no items it allocates, with four it frees, and in between it tosses a coin. The
        // result is true only for an allocation that succeeded, which the stop test relies on.
        if (m_items.size() < ITEMS_PER_THREAD && (m_items.empty() || m_random() % 2 == 0)) {
            return AllocOne();
        }
        FreeOne();
        return false;
    }

    void FreeAll()
    {
        while (!m_items.empty()) {
            FreeOne();
        }
    }

    uint64_t Allocations() const { return m_allocations; }

private:
    DynamicFitMemoryAllocator& m_allocator;
    std::vector<std::atomic<uint32_t>>& m_owner;
    std::atomic<uint64_t>& m_violations;
    uint32_t m_id;
    std::mt19937 m_random;
    bool m_unalignedSizes;
    std::vector<Item> m_items;
    uint64_t m_allocations = 0;
};

TEST_P(DynamicFitAllocatorConcurrency, NoGranuleIsEverOwnedTwice)
{
    IN_FRESH_PROCESS();
    gHalLogLevel = 0;  // only the fatal lines of a bad free get through
    DynamicFitMemoryAllocator allocator(GetParam());
    ASSERT_EQ(allocator.InitMemoryInfo(POOL_SIZE, GRANULE), HalCamera::OK);
    const auto deadline = std::chrono::steady_clock::now() + StressTime();
    std::atomic<uint64_t> allocations{0};
    std::vector<std::thread> threads;
    for (uint32_t id = 1; id <= THREADS; ++id) {
        threads.emplace_back([&, id] {
            Worker worker(allocator, m_owner, m_violations, id, true);
            while (std::chrono::steady_clock::now() < deadline) {
                for (int i = 0; i < 64; ++i) {
                    worker.Step();
                }
            }
            worker.FreeAll();
            allocations += worker.Allocations();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    RecordProperty("allocations", std::to_string(allocations.load()));
    RecordProperty("lostRaces", std::to_string(allocator.GetLostRaceCount()));
    EXPECT_EQ(m_violations.load(), 0u);
    EXPECT_GT(allocations.load(), 1000u);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_EQ(m_log.Lines().size(), 0u) << m_log.Lines().front().text;
    // All 301 bits must be clear, the one for the partial last granule included.
    EXPECT_EQ(BitmapBits(allocator), std::string(GRANULES + 1, '0'));
    EXPECT_TRUE(allocator.CheckAllItemClear());
}

INSTANTIATE_TEST_SUITE_P(Algorithms, DynamicFitAllocatorConcurrency,
                         ::testing::Values(ALLOC_ALGO_FIRST_FIT, ALLOC_ALGO_BEST_FIT),
                         [](const auto& info) { return info.param == ALLOC_ALGO_FIRST_FIT ? "FirstFit" : "BestFit"; });

// A pool mostly free: whatever the others do meanwhile, a search must always
// find room, including long requests that are looked for around empty words.
TEST_P(DynamicFitAllocatorConcurrency, ASearchDuringTrafficNeverMissesFreeRoom)
{
    IN_FRESH_PROCESS();
    constexpr uint64_t POOL = 16384 * GRANULE;
    // At most 8 * 160 = 1280 of the 16384 granules are out at once. Even if eight items split the
    // rest into nine gaps, one gap has over 1600 granules, so a failed Alloc cannot be put down to
    // a full pool.
    constexpr uint64_t MAX_GRANULES = 160;
    gHalLogLevel = 1;  // the error line of a failed search
    DynamicFitMemoryAllocator allocator(GetParam());
    ASSERT_EQ(allocator.InitMemoryInfo(POOL, GRANULE), HalCamera::OK);
    const auto deadline = std::chrono::steady_clock::now() + StressTime() / 2;
    std::atomic<uint64_t> failures{0};
    std::vector<std::thread> threads;
    for (uint32_t id = 1; id <= THREADS; ++id) {
        threads.emplace_back([&, id] {
            std::mt19937 random(id);
            while (std::chrono::steady_clock::now() < deadline) {
                for (int i = 0; i < 64; ++i) {
                    // One item per thread: never more than a tenth of the pool in use.
                    const uint64_t size = (1 + random() % MAX_GRANULES) * GRANULE;
                    const uint64_t offset = allocator.Alloc(size);
                    if (offset == ULONG_MAX) {
                        ++failures;
                        continue;
                    }
                    allocator.Free(offset, size);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0u);
    EXPECT_EQ(m_log.Count("run out of memory"), 0u);
    EXPECT_TRUE(allocator.CheckAllItemClear());
}

// A free gives its bits back before its bytes, so a claim of those bits may
// be counted first: the available size then dips below zero for a moment,
// which must never read as a stop.
TEST_P(DynamicFitAllocatorConcurrency, ClaimsCountedBeforeTheFreeThatMadeRoomAreNoStop)
{
    IN_FRESH_PROCESS();
    gHalLogLevel = 2;  // the warning of a refused claim
    constexpr uint64_t POOL = 2 * GRANULE;
    DynamicFitMemoryAllocator allocator(GetParam());
    ASSERT_EQ(allocator.InitMemoryInfo(POOL, GRANULE), HalCamera::OK);
    const auto deadline = std::chrono::steady_clock::now() + StressTime() / 2;
    std::atomic<uint64_t> allocations{0};
    std::vector<std::thread> threads;
    for (uint32_t id = 1; id <= THREADS; ++id) {
        threads.emplace_back([&] {
            while (std::chrono::steady_clock::now() < deadline) {
                for (int i = 0; i < 64; ++i) {
                    // Only one thread can hold the pool at a time, so refusals are normal here and
                    // are not counted; what must not appear is the message of a stopped pool.
                    const uint64_t offset = allocator.Alloc(POOL);  // the whole pool
                    if (offset != ULONG_MAX) {
                        ++allocations;
                        allocator.Free(offset, POOL);
                    }
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_GT(allocations.load(), 0u);
    EXPECT_EQ(m_log.Count("memory pool is stopped"), 0u);
    EXPECT_TRUE(allocator.CheckAllItemClear());
}

using DynamicFitAllocatorStopConcurrency = DynamicFitAllocatorConcurrency;

TEST_F(DynamicFitAllocatorStopConcurrency, NoAllocationSucceedsOnceTheStopHasReturned)
{
    IN_FRESH_PROCESS();
    gHalLogLevel = 2;  // the warning of a refused claim
    constexpr int AFTER_STOP_ATTEMPTS = 100;
    DynamicFitMemoryAllocator allocator(ALLOC_ALGO_FIRST_FIT);
    std::mt19937 random(4242);
    const auto deadline = std::chrono::steady_clock::now() + StressTime() / 2;
    int rounds = 0;
    while (rounds < 5 || std::chrono::steady_clock::now() < deadline) {
        ++rounds;
        // Starts the pool again, since the last round left it stopped.
        ASSERT_EQ(allocator.InitMemoryInfo(POOL_SIZE, GRANULE), HalCamera::OK);
        std::atomic<bool> stopped{false};
        std::atomic<uint64_t> lateAllocations{0};
        std::vector<std::thread> threads;
        for (uint32_t id = 1; id <= THREADS; ++id) {
            threads.emplace_back([&, id] {
                Worker worker(allocator, m_owner, m_violations, id, false);
                for (int after = 0; after < AFTER_STOP_ATTEMPTS;) {
                    // Read before the step: a step that began before the flag was set may still
                    // succeed. The flag is raised after CheckAllItemClear has returned, so an
                    // allocation counted here began on a stopped pool. Only such steps advance
                    // after, so each worker makes 100 of them.
                    const bool stoppedBefore = stopped.load();
                    if (worker.Step() && stoppedBefore) {
                        ++lateAllocations;
                    }
                    after += stoppedBefore ? 1 : 0;
                }
                // Items handed out before the stop must still go back: a refused Free counts as a
                // violation.
                worker.FreeAll();
            });
        }
        // Between 200 and 2199 microseconds, so that the stop meets the traffic at varying points.
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 2000));
        (void)allocator.CheckAllItemClear();
        stopped = true;
        for (auto& thread : threads) {
            thread.join();
        }
        // Asserted only after the joins: a failed ASSERT returns at once, and destroying a thread
        // that is still joinable ends the program.
        ASSERT_EQ(lateAllocations.load(), 0u) << "round " << rounds;
        ASSERT_EQ(BitmapBits(allocator), std::string(GRANULES + 1, '0')) << "round " << rounds;
        ASSERT_TRUE(allocator.CheckAllItemClear());
    }
    EXPECT_EQ(m_violations.load(), 0u);
    EXPECT_GT(m_log.Count("Alloc<89>: memory pool is stopped"), 0u);
    RecordProperty("rounds", std::to_string(rounds));
}

}  // namespace

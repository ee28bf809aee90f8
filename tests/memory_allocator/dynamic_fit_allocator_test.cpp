/*
 * Tests the allocator through its public calls: a pool is initialised, ranges are claimed and
 * freed, and each step is checked by the returned offset, the log line with its level, and the
 * bitmap. Offsets and sizes are in bytes while the bitmap has one bit per granule, so with the
 * usual 1 MiB granule, offset 7 MiB is bit 7. ULONG_MAX is the failure result of Alloc. The last
 * test swaps in its own search function to lose a race on purpose, without a second thread.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "allocator_test_util.h"
#include "camera_buffer_status.h"
#include "platform_fixture.h"

using CambufTest::BitmapBits;
using CambufTest::KIB;
using CambufTest::MIB;
using CambufTest::UsedThenFree;
using HalCamera::ALLOC_ALGO_BEST_FIT;
using HalCamera::ALLOC_ALGO_FIRST_FIT;
using HalCamera::BitMap;
using HalCamera::DynamicFitMemoryAllocator;
using HalCamera::MemAllocAlgoType;

namespace {

// LevelOf reports a missing line as a test failure and then returns LOG_DEBUG, a level no test
// here expects, instead of reading the front of an empty list.
class DynamicFitAllocatorTest : public CambufTest::PlatformFixture {
protected:
    // The level of the first captured line containing the fragment.
    LogLevel LevelOf(const std::string& fragment) const
    {
        const auto lines = m_log.Matching(fragment);
        EXPECT_FALSE(lines.empty()) << "no line with: " << fragment;
        return lines.empty() ? LOG_DEBUG : lines.front().level;
    }
};

TEST_F(DynamicFitAllocatorTest, InitSplitsThePoolIntoGranulesAndLogsTheState)
{
    DynamicFitMemoryAllocator allocator(ALLOC_ALGO_BEST_FIT);
    ASSERT_EQ(allocator.InitMemoryInfo(64 * MIB, 1 * MIB), HalCamera::OK);
    // 1 MiB is 2^20 bytes, so the order is 20, or 0x14 in the log line. 64 granules make bit 63,
    // 0x3f, the last one.
    EXPECT_EQ(allocator.GetMinAllocOrder(), 20);
    EXPECT_EQ(BitmapBits(allocator), std::string(64, '0'));
    const std::string state =
        "DumpMemoryAllocInfo<217>: m_allocAlgoType[0x1] m_size[0x4000000] m_availableSize[0x4000000] "
        "m_minAllocOrder[0x14] m_endBit[0x3f]\n";
    EXPECT_TRUE(m_log.Contains(state));
    EXPECT_EQ(LevelOf(state), LOG_INFO);
    EXPECT_EQ(m_log.Lines().front().tag, "DynamicFitMemoryAllocator");
}

TEST_F(DynamicFitAllocatorTest, InitRejectsAGranuleThatIsNotAPowerOfTwoOrAnUnknownAlgorithm)
{
    struct Case {
        MemAllocAlgoType algo;
        int32_t granule;
        const char* message;
    };
    // A power of two shares no bit with the number below it: 3 & 2 leaves 2, and 0x300000 &
    // 0x2fffff leaves 0x200000, so both are refused.
    const Case cases[] = {
        {ALLOC_ALGO_FIRST_FIT, 3, "InitMemoryInfo<31>: ((allocMinSize & (allocMinSize - 1)) != 0) is true"},
        {ALLOC_ALGO_FIRST_FIT, 0x300000, "InitMemoryInfo<31>: ((allocMinSize & (allocMinSize - 1)) != 0) is true"},
        {static_cast<MemAllocAlgoType>(2), 4096, "InitMemoryInfo<30>: m_allocAlgoType >= AllOC_ALGO_MAX is true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        m_log.Clear();
        DynamicFitMemoryAllocator allocator(c.algo);
        EXPECT_EQ(allocator.InitMemoryInfo(64 * MIB, c.granule), HalCamera::ERR_BAD_VALUE);
        EXPECT_TRUE(m_log.Contains(std::string(c.message) + ", return ERR_BAD_VALUE!"));
        EXPECT_EQ(LevelOf(c.message), LOG_ERROR);
        // After a refused init the allocator has no pool to serve from, so both an aligned and an
        // unaligned request must fail cleanly.
        EXPECT_EQ(allocator.Alloc(1 * MIB), ULONG_MAX);
        EXPECT_EQ(allocator.Alloc(1), ULONG_MAX);
    }
}

// The bitmap is sized from the pool, so a size it cannot serve is refused
// before anything is allocated.
TEST_F(DynamicFitAllocatorTest, InitRefusesAPoolWithoutAWholeGranuleOrPastTheOffsetRange)
{
    constexpr uint64_t GRANULE = 4 * KIB;
    // With a pool of exactly 2^32 bytes the highest granule starts at 2^32 - 4096, which still
    // fits 32 bits. One granule more would start at 2^32 and no longer fit.
    constexpr uint64_t LARGEST = uint64_t{1} << 32;  // offsets fit the buffer's 32-bit field
    struct Case {
        uint64_t size;
        int32_t status;
    };
    // Both limits are tested from each side: one byte less than a granule fails and a whole
    // granule works; 2^32 works and one granule more fails.
    const Case cases[] = {
        {0, HalCamera::ERR_BAD_VALUE},
        {1, HalCamera::ERR_BAD_VALUE},
        {GRANULE - 1, HalCamera::ERR_BAD_VALUE},
        {GRANULE, HalCamera::OK},
        {LARGEST, HalCamera::OK},
        {LARGEST + GRANULE, HalCamera::ERR_BAD_VALUE},
        {uint64_t{1} << 63, HalCamera::ERR_BAD_VALUE},
    };
    const std::string refusal =
        "InitMemoryInfo<32>: size < allocMinSize || size > MAX_POOL_SIZE is true, return ERR_BAD_VALUE!";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        m_log.Clear();
        DynamicFitMemoryAllocator allocator(ALLOC_ALGO_FIRST_FIT);
        ASSERT_EQ(allocator.InitMemoryInfo(c.size, GRANULE), c.status);
        if (c.status == HalCamera::OK) {
            EXPECT_FALSE(m_log.Contains(refusal));
            EXPECT_EQ(allocator.Alloc(GRANULE), 0u);
            EXPECT_EQ(allocator.Free(0, GRANULE), HalCamera::OK);
        } else {
            EXPECT_EQ(LevelOf(refusal), LOG_ERROR);
            EXPECT_EQ(allocator.Alloc(GRANULE), ULONG_MAX);
        }
    }
}

TEST_F(DynamicFitAllocatorTest, UnalignedSizesAreRoundedUpToWholeGranules)
{
    DynamicFitMemoryAllocator allocator(ALLOC_ALGO_FIRST_FIT);
    ASSERT_EQ(allocator.InitMemoryInfo(64 * MIB, 1 * MIB), HalCamera::OK);
    // 1.5 MiB takes two granules, so the next request starts at 2 MiB and three bits are set in
    // total.
    EXPECT_EQ(allocator.Alloc(3 * MIB / 2), 0u);
    EXPECT_EQ(LevelOf("Alloc<51>: item size(1572864) not align minorder"), LOG_WARN);
    EXPECT_EQ(allocator.Alloc(1 * MIB), 2 * MIB);
    EXPECT_EQ(BitmapBits(allocator), UsedThenFree(3, 64));

    // Free rounds up in the same way, so a caller may pass the size it asked for. Both granules
    // are released and just the third stays in use.
    EXPECT_EQ(allocator.Free(0, 3 * MIB / 2), HalCamera::OK);
    EXPECT_EQ(LevelOf("Free<102>: item size(1572864) not align minorder"), LOG_WARN);
    EXPECT_EQ(BitmapBits(allocator), "001" + std::string(61, '0'));
}

TEST_F(DynamicFitAllocatorTest, FirstFitTakesTheFirstRunAndBestFitTheShortest)
{
    struct Case {
        MemAllocAlgoType algo;
        uint64_t expected;
    };
    for (const Case& c : {Case{ALLOC_ALGO_FIRST_FIT, 1 * MIB}, Case{ALLOC_ALGO_BEST_FIT, 7 * MIB}}) {
        SCOPED_TRACE(c.algo);
        DynamicFitMemoryAllocator allocator(c.algo);
        ASSERT_EQ(allocator.InitMemoryInfo(16 * MIB, 1 * MIB), HalCamera::OK);
        // The five requests add up to 16 granules and fill the pool in order: bits 0, 1-5, 6, 7-9
        // and 10-15. The used bits 6 and 10-15 then keep the two freed runs apart.
        for (uint64_t granules : {1, 5, 1, 3, 6}) {
            ASSERT_NE(allocator.Alloc(granules * MIB), ULONG_MAX);
        }
        // Free runs of 5 and then 3 granules.
        ASSERT_EQ(allocator.Free(1 * MIB, 5 * MIB), HalCamera::OK);
        ASSERT_EQ(allocator.Free(7 * MIB, 3 * MIB), HalCamera::OK);
        // Three granules fit both runs: first fit takes the one at bit 1, best fit the exact one
        // at bit 7.
        EXPECT_EQ(allocator.Alloc(3 * MIB), c.expected);
    }
}

TEST_F(DynamicFitAllocatorTest, RequestsThatCannotBeServedFailWithTheirLine)
{
    struct Case {
        uint64_t size;
        const char* message;
    };
    // 64 MiB + 1 rounds up to 65 granules, one more than the pool has. ULONG_MAX must be refused
    // as too large as well: adding a granule minus one before shifting would wrap around and ask
    // for zero bits.
    const Case cases[] = {
        {0, "Alloc<84>: startBit == ULONG_MAX is true, return ULONG_MAX!"},
        {64 * MIB + 1, "Alloc<55>: (m_endBit + 1) < nBits is true, return ULONG_MAX!"},
        {ULONG_MAX, "Alloc<55>: (m_endBit + 1) < nBits is true, return ULONG_MAX!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        m_log.Clear();
        DynamicFitMemoryAllocator allocator(ALLOC_ALGO_FIRST_FIT);
        ASSERT_EQ(allocator.InitMemoryInfo(64 * MIB, 1 * MIB), HalCamera::OK);
        EXPECT_EQ(allocator.Alloc(c.size), ULONG_MAX);
        EXPECT_EQ(LevelOf(c.message), LOG_ERROR);
        // A refused request must leave no bit set, otherwise the pool could never be reported as
        // clear.
        EXPECT_EQ(BitmapBits(allocator), std::string(64, '0'));
        EXPECT_TRUE(allocator.CheckAllItemClear());
    }
}

TEST_F(DynamicFitAllocatorTest, StopRefusesLaterClaimsUntilTheNextInit)
{
    DynamicFitMemoryAllocator allocator(ALLOC_ALGO_FIRST_FIT);
    ASSERT_EQ(allocator.InitMemoryInfo(64 * MIB, 1 * MIB), HalCamera::OK);
    EXPECT_EQ(allocator.Alloc(64 * MIB), 0u);
    // Reports false while a granule is in use, and Free still works afterwards, so the range can
    // be returned.
    EXPECT_FALSE(allocator.CheckAllItemClear());
    EXPECT_EQ(allocator.Free(0, 64 * MIB), HalCamera::OK);
    EXPECT_TRUE(allocator.CheckAllItemClear());

    // CheckAllItemClear is more than a query: once it has returned true, the pool is stopped and a
    // claim is refused even though all granules are free.
    EXPECT_EQ(allocator.Alloc(2 * MIB), ULONG_MAX);
    EXPECT_EQ(LevelOf("Alloc<89>: memory pool is stopped, size:2097152"), LOG_WARN);
    // The refused claim leaves no bits behind, so the pool still counts as clear.
    EXPECT_EQ(BitmapBits(allocator), std::string(64, '0'));
    EXPECT_TRUE(allocator.CheckAllItemClear());

    // A new init lifts the stop, and allocation starts at offset 0 again.
    ASSERT_EQ(allocator.InitMemoryInfo(64 * MIB, 1 * MIB), HalCamera::OK);
    EXPECT_EQ(allocator.Alloc(2 * MIB), 0u);
}

TEST_F(DynamicFitAllocatorTest, BadFreesAreFatalAndLeaveTheBitmapAlone)
{
    struct Case {
        const char* name;
        uint64_t offset;
        uint64_t size;
        const char* message;
    };
    // Granules 0-1 were freed once already, 2-3 are in use.
    const Case cases[] = {
        {"double free", 0, 2 * MIB, "Free<113>: fail to clear offset 0x0 sz 0x200000 remain [0x2]"},
        {"range reaching a free granule", 2 * MIB, 3 * MIB, "Free<113>: fail to clear offset 0x200000 sz 0x300000"},
        {"past the last granule", 64 * MIB, 1 * MIB, "Free<109>: startBit[0x40] > m_endBit[0x3f]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DynamicFitMemoryAllocator allocator(ALLOC_ALGO_FIRST_FIT);
        ASSERT_EQ(allocator.InitMemoryInfo(64 * MIB, 1 * MIB), HalCamera::OK);
        ASSERT_EQ(allocator.Alloc(2 * MIB), 0u);
        ASSERT_EQ(allocator.Alloc(2 * MIB), 2 * MIB);
        ASSERT_EQ(allocator.Free(0, 2 * MIB), HalCamera::OK);
        const std::string before = BitmapBits(allocator);

        gHalLogLevel = 0;  // fatal lines are not gated
        m_log.Clear();
        EXPECT_NE(allocator.Free(c.offset, c.size), HalCamera::OK);
        EXPECT_EQ(LevelOf(c.message), LOG_FATAL);
        // Restored before the dump below, whose state line is only informational and could be held
        // back at level 0. The checks in between are EXPECT ones, so a failure does not skip this
        // line.
        gHalLogLevel = 4;
        EXPECT_EQ(BitmapBits(allocator), before);
        // Nothing was given back: the two granules in use are still counted.
        m_log.Clear();
        allocator.DumpMemoryAllocInfo(false);
        // 62 MiB, which is 64 minus the 2 MiB still in use. A refused free must not add to this
        // count.
        EXPECT_TRUE(m_log.Contains("m_availableSize[0x3e00000]"));
    }
}

// A pool that ends inside a granule: the partial granule is never handed out.
TEST_F(DynamicFitAllocatorTest, APartialLastGranuleIsNeverHandedOut)
{
    for (MemAllocAlgoType algo : {ALLOC_ALGO_FIRST_FIT, ALLOC_ALGO_BEST_FIT}) {
        SCOPED_TRACE(algo);
        DynamicFitMemoryAllocator allocator(algo);
        // 3.5 MiB gives four bits, and the last one stands for half a granule.
        ASSERT_EQ(allocator.InitMemoryInfo(7 * MIB / 2, 1 * MIB), HalCamera::OK);
        EXPECT_EQ(BitmapBits(allocator), "0000");
        m_log.Clear();
        // Four granules pass the check against the bitmap's size, so it is the search that has to
        // refuse them; the expected line is therefore the out-of-memory one.
        EXPECT_EQ(allocator.Alloc(4 * MIB), ULONG_MAX);
        EXPECT_EQ(LevelOf("Alloc<67>: run out of memory"), LOG_ERROR);
        EXPECT_EQ(allocator.Alloc(1 * MIB), 0u);
        EXPECT_EQ(allocator.Alloc(2 * MIB), 1 * MIB);
        EXPECT_EQ(allocator.Alloc(1 * MIB), ULONG_MAX);
        EXPECT_EQ(BitmapBits(allocator), "1110");
        // Bit 3 was never claimed, so freeing it is refused like any other free granule.
        EXPECT_EQ(allocator.Free(3 * MIB, 1 * MIB), HalCamera::ERR_BAD_VALUE);
    }
}

// Stands in for another thread: the first search hands out a run and takes
// one of its bits before the claim reaches it.
class RacingSearch {
public:
    static constexpr uint64_t STOLEN_BIT = 100;

    // Records each start. The first call sets bit 100 and then returns 0 as if that run were still
    // free; later calls use the real first fit. Everything is static because a search is a plain
    // function without an object.
    static uint64_t Search(const BitMap& bitmap, uint64_t size, uint64_t start, uint64_t nr)
    {
        s_starts.push_back(start);
        if (s_starts.size() == 1) {
            // The words are not const; only the search signature is.
            const_cast<BitMap&>(bitmap)[STOLEN_BIT / 64].fetch_or(uint64_t{1} << (STOLEN_BIT % 64));
            return 0;
        }
        return DynamicFitMemoryAllocator::FirstFitAlgo(bitmap, size, start, nr);
    }

    static inline std::vector<uint64_t> s_starts;
};

class RacingAllocator : public DynamicFitMemoryAllocator {
public:
    RacingAllocator() : DynamicFitMemoryAllocator(ALLOC_ALGO_FIRST_FIT, TABLE) {}

private:
    static constexpr SearchAlgo TABLE[] = {&RacingSearch::Search, &RacingSearch::Search};
};

TEST_F(DynamicFitAllocatorTest, ALostRaceUndoesItsWordsAndSearchesAgainFromBitZero)
{
    RacingSearch::s_starts.clear();  // static: a repeated run would see the searches of the last one
    RacingAllocator allocator;
    ASSERT_EQ(allocator.InitMemoryInfo(256 * MIB, 1 * MIB), HalCamera::OK);
    // The claim on bits 0 to 129 sets word 0, then meets bit 100 in word 1 and has to give word 0
    // back. The second search finds the first run of 130 after the stolen bit, at 101, and 101 +
    // 130 = 231 fits in the 256 bits.
    EXPECT_EQ(allocator.Alloc(130 * MIB), 101 * MIB);
    // The retry starts at bit 0 again and not at the conflict, since space may have been freed
    // below it.
    EXPECT_EQ(RacingSearch::s_starts, (std::vector<uint64_t>{0, 0}));
    EXPECT_EQ(allocator.GetLostRaceCount(), 1u);
    const std::string message = "Alloc<73>: Set bitmap failed, startBit[0x0], nBits[0x82] clear bitmap and retry.";
    EXPECT_EQ(LevelOf(message), LOG_INFO);
    // 100 free bits show that word 0 was given back. The 131 ones are the stolen bit and the 130
    // claimed ones, and 256 - 231 = 25 bits stay free.
    EXPECT_EQ(BitmapBits(allocator), std::string(100, '0') + std::string(131, '1') + std::string(25, '0'));
}

}  // namespace

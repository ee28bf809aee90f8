/*
 * Checks how a 64-bit usage mask turns into predicates, bit depth, secure-memory kind, cache
 * partition and mapping protection. The same mask can give different answers depending on the
 * UseSysCachePgid setting. The tests on the plain fixture expect the answers for the switch being
 * off, while SysCacheSwitchOnTest writes the setting and creates the heap before its tests build a
 * Usage. Tables pair masks with expected results, so a new rule usually means a new row.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "case_name.h"
#include "fresh_process.h"
#include "memory/camera_buf_heap.h"
#include "platform_fixture.h"
#include "usage.h"

namespace {

using CambufTest::PlatformFixture;
using HalCamera::Usage;

// The 64-bit one is needed because the tests use bits up to 57; n must stay below 64.
constexpr uint64_t BIT(unsigned n)
{
    return 1ULL << n;
}

// Bit 57 marks the id as present and the id fills bits 58 to 63, so it ranges from 0 to 63. For id
// 4 the result is bit 57 plus bit 60. The 64-bit parameter keeps the shift from overflowing an
// int.
constexpr uint64_t ExplicitCacheId(uint64_t id)
{
    return BIT(57) | (id << 58);
}

TEST_F(PlatformFixture, ZeroUsageNeedsCpuAndDeviceAddressesOnly)
{
    Usage usage(0);
    EXPECT_EQ(usage.GetSysCacheId(), HalCamera::CAMERA_SYS_CACHE_ID_NONE);
    EXPECT_TRUE(usage.IsNeedApva());
    EXPECT_TRUE(usage.IsNeedIova());
    EXPECT_FALSE(usage.IsNeedPhyAddr());
    EXPECT_TRUE(usage.UsageForDss());
    EXPECT_EQ(usage.BitFromUsage(), 0u);
    EXPECT_EQ(usage.GetSysCachePid(), 128u);
    EXPECT_EQ(usage.GetProt(), 0u);
    EXPECT_FALSE(usage.CheckIsNeedSyncCache());
    // Cleaning is on unless a bit such as 38 turns it off, while syncing has to be asked for, by
    // bit 0 or 2 for example. That is why a zero mask gives opposite answers to the two.
    EXPECT_TRUE(usage.CheckIsNeedCacheClean());
    EXPECT_FALSE(usage.IsNeedAiMap());
}

struct PredicateCase {
    const char* name;
    uint64_t usage;
    // A member pointer lets one test body serve every row; a predicate must be const and take no
    // arguments to fit.
    bool (Usage::*predicate)() const;
    bool expected;
};

using CambufTest::operator<<;

class UsagePredicateTest : public PlatformFixture, public ::testing::WithParamInterface<PredicateCase> {};

TEST_P(UsagePredicateTest, ReadsItsBits)
{
    Usage usage(GetParam().usage);
    // The inner parentheses are required, since a call binds tighter than the member-pointer
    // operator.
    EXPECT_EQ((usage.*GetParam().predicate)(), GetParam().expected);
}

// Rows with false pin the limits of a rule: bit 5 without bit 21 is not enough for the
// camera-or-system check, and bit 45 asks for no AI map although 42 and 46 do. Bit 20 removes the
// CPU and device addresses and asks for the physical one. The last two rows show that bit 43
// changes nothing while the switch is off; BufferInSystemCacheSkipsCpuCacheMaintenance expects the
// reverse with it on.
INSTANTIATE_TEST_SUITE_P(
    Bits, UsagePredicateTest,
    ::testing::Values(
        PredicateCase{"swReadOften", BIT(0), &Usage::UsageForSWReadOften, true},
        PredicateCase{"cma", BIT(37), &Usage::UsageForCameraCMA, true},
        PredicateCase{"ispNnBit", BIT(36), &Usage::CheckIsISPNNBuffer, true},
        PredicateCase{"notIspNn", BIT(35), &Usage::CheckIsISPNNBuffer, false},
        PredicateCase{"secure", BIT(20), &Usage::CheckIsSecBuffer, true},
        PredicateCase{"contiguous", BIT(23), &Usage::CheckIsContiguousBuffer, true},
        PredicateCase{"cameraOrSystemBoth", BIT(5) | BIT(21), &Usage::CheckIsCameraHeapOrSystemHeapBuffer, true},
        PredicateCase{"cameraOrSystemOne", BIT(5), &Usage::CheckIsCameraHeapOrSystemHeapBuffer, false},
        PredicateCase{"iris", BIT(27), &Usage::CheackIsSetIRISDeamon, true},
        PredicateCase{"dssBit4", BIT(4), &Usage::UsageForDss, false},
        PredicateCase{"dssBit5", BIT(5), &Usage::UsageForDss, false},
        PredicateCase{"notAligned", BIT(11), &Usage::UsageNotAligned, true},
        PredicateCase{"heightAligned", BIT(39), &Usage::UsageHeightAligned, true},
        PredicateCase{"algorithm", BIT(12), &Usage::UsageForAlgorithm, true},
        PredicateCase{"secureNoApva", BIT(20), &Usage::IsNeedApva, false},
        PredicateCase{"secureNoIova", BIT(20), &Usage::IsNeedIova, false},
        PredicateCase{"securePhys", BIT(20), &Usage::IsNeedPhyAddr, true},
        PredicateCase{"contiguousPhys", BIT(23), &Usage::IsNeedPhyAddr, true},
        PredicateCase{"aiMap42", BIT(42), &Usage::IsNeedAiMap, true},
        PredicateCase{"aiMapHts", BIT(46), &Usage::IsNeedAiMap, true},
        PredicateCase{"aiMap45", BIT(45), &Usage::IsNeedAiMap, false},
        PredicateCase{"hts", BIT(46), &Usage::UsageForHtsAiMap, true},
        PredicateCase{"multiFrame", BIT(47), &Usage::UsageForMultiFrameAiMap, true},
        PredicateCase{"modelFrame", BIT(48), &Usage::UsageForModelFrameAiMap, true},
        PredicateCase{"syncBit2", BIT(2), &Usage::CheckIsNeedSyncCache, true},
        PredicateCase{"noCleanBit38", BIT(38), &Usage::CheckIsNeedCacheClean, false},
        PredicateCase{"sysCacheSwitchOffStillSyncs", BIT(0) | BIT(43), &Usage::CheckIsNeedSyncCache, true},
        PredicateCase{"sysCacheSwitchOffStillCleans", BIT(43), &Usage::CheckIsNeedCacheClean, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Bits 24, 25 and 26 stand for 10, 12 and 14. Two of them together give 0 instead of a preferred
// one, while an unrelated bit such as 0 does not disturb the result.
TEST_F(PlatformFixture, BitDepthNeedsExactlyOneDepthBit)
{
    EXPECT_EQ(Usage(BIT(24)).BitFromUsage(), 10u);
    EXPECT_EQ(Usage(BIT(25)).BitFromUsage(), 12u);
    EXPECT_EQ(Usage(BIT(26)).BitFromUsage(), 14u);
    EXPECT_EQ(Usage(BIT(24) | BIT(25)).BitFromUsage(), 0u);
    EXPECT_EQ(Usage(BIT(24) | BIT(0)).BitFromUsage(), 10u);
}

struct SecMemCase {
    uint64_t usage;
    uint32_t type;
    uint32_t extra;
};

TEST_F(PlatformFixture, SecureMemoryKindFollowsTheSelector)
{
    // Differs from every value the call is expected to write, so an output left alone can be told
    // from one that was set.
    constexpr uint32_t untouched = 0xDEAD;
    // Bit 20 has to be set before bits 28 to 32 count. One selector picks type 0, 1 or 3, and only
    // bits 31 and 32 also write the extra value. No selector, or two at once, gives type 8.
    const std::vector<SecMemCase> cases = {
        {0, untouched, untouched},              // not secure: outputs untouched
        {BIT(20) | BIT(28), 0, untouched},      {BIT(20) | BIT(29), 0, untouched},
        {BIT(20) | BIT(30), 1, untouched},      {BIT(20) | BIT(31), 1, 263},
        {BIT(20) | BIT(32), 3, 263},            {BIT(20), 8, untouched},
        {BIT(20) | BIT(30) | BIT(31), 8, untouched},
    };
    for (const auto& c : cases) {
        // Reset for each row, so that a result from the previous row cannot pass for a fresh
        // write.
        uint32_t type = untouched;
        uint32_t extra = untouched;
        EXPECT_EQ(Usage(c.usage).GetIspSecMemType(type, extra), 0);
        EXPECT_EQ(type, c.type) << std::hex << c.usage;
        EXPECT_EQ(extra, c.extra) << std::hex << c.usage;
    }
}

TEST_F(PlatformFixture, SwitchOffUsesThePartitionIdOfTheFirstSelector)
{
    struct Case {
        uint64_t usage;
        uint32_t pid;
        uint32_t flags;
        uint32_t prot;
    };
    // Bit 36 wins over 34 (11, not 1) and 34 wins over 35 (1, not 7). The flags are the partition
    // id shifted left by 12, so 11 becomes 0xB000, except that 128, the answer when nothing is
    // selected, gives 0. Bit 43 and an explicit id select nothing here. In the last row bit 20
    // clears the protection but leaves the partition.
    const std::vector<Case> cases = {
        {BIT(36) | BIT(34), 11, 0xB000, 3}, {BIT(34) | BIT(35), 1, 0x1000, 7}, {BIT(35), 7, 0x7000, 7},
        {BIT(41), 13, 0xD000, 7},           {BIT(43), 128, 0, 0},               {ExplicitCacheId(4), 128, 0, 0},
        {BIT(20) | BIT(36), 11, 0xB000, 0},
    };
    for (const auto& c : cases) {
        Usage usage(c.usage);
        EXPECT_EQ(usage.GetSysCacheId(), HalCamera::CAMERA_SYS_CACHE_ID_NONE);
        EXPECT_EQ(usage.GetSysCachePid(), c.pid) << std::hex << c.usage;
        EXPECT_EQ(usage.GetSystemCacheFlags(), c.flags) << std::hex << c.usage;
        EXPECT_EQ(usage.GetProt(), c.prot) << std::hex << c.usage;
    }
}

// Per-buffer system-cache partitions switched on through the configuration.
class SysCacheSwitchOnTest : public PlatformFixture {
protected:
    // The file has to be written before Instance() creates the heap. The fatal assertion keeps a
    // test body from running with the switch still off.
    void SetUp() override
    {
        PlatformFixture::SetUp();
        IN_FRESH_PROCESS();
        WriteConfig(R"({"UseSysCachePgid": 1})");
        ASSERT_EQ(HalCamera::CameraBufHeap::Instance().GetUseSysCachePgid(), 1);
    }
};

TEST_F(SysCacheSwitchOnTest, PartitionComesFromTheCacheId)
{
    IN_FRESH_PROCESS();
    struct Case {
        uint64_t usage;
        uint32_t id;
        uint32_t flags;
    };
    // Id 5 is the answer for no selector. Bit 36 wins over 34 and 35, and an explicit id wins over
    // the bits, as 63 with bit 36 shows. Ids 2 and 4 carry flags 0x7000 and 0x1000, the others
    // listed carry 0, and bit 43 adds 0x100000: 0x1000 becomes 0x101000.
    const std::vector<Case> cases = {
        {0, 5, 0},
        {BIT(34), 0, 0x0},
        {BIT(35), 1, 0x0},
        {BIT(34) | BIT(35) | BIT(36), 2, 0x7000},
        {ExplicitCacheId(4), 4, 0x1000},
        {ExplicitCacheId(4) | BIT(43), 4, 0x101000},
        {ExplicitCacheId(3), 3, 0},
        {ExplicitCacheId(3) | BIT(43), 3, 0x100000},
        {ExplicitCacheId(63) | BIT(36), 63, 0},
    };
    for (const auto& c : cases) {
        Usage usage(c.usage);
        EXPECT_EQ(usage.GetSysCacheId(), c.id) << std::hex << c.usage;
        EXPECT_EQ(usage.GetSystemCacheFlags(), c.flags) << std::hex << c.usage;
    }
}

TEST_F(SysCacheSwitchOnTest, BufferInSystemCacheSkipsCpuCacheMaintenance)
{
    IN_FRESH_PROCESS();
    Usage inCache(BIT(0) | BIT(43));
    EXPECT_FALSE(inCache.CheckIsNeedSyncCache());
    EXPECT_FALSE(inCache.CheckIsNeedCacheClean());
    // The control: the same mask without bit 43 still needs its sync.
    EXPECT_TRUE(Usage(BIT(0)).CheckIsNeedSyncCache());
}

TEST_F(SysCacheSwitchOnTest, ExplicitIdMakesTheMappingCacheable)
{
    IN_FRESH_PROCESS();
    EXPECT_EQ(Usage(ExplicitCacheId(2)).GetProt(), 7u);
    EXPECT_TRUE(Usage(ExplicitCacheId(2)).CheckIsISPNNBuffer()) << "id 2 is an ISP neural-network buffer";
    EXPECT_EQ(Usage(ExplicitCacheId(5)).GetProt(), 0u) << "id 5 means none";
}

TEST_F(SysCacheSwitchOnTest, ConcurrencyFirstIspNnQueriesAgree)
{
    IN_FRESH_PROCESS();
    std::vector<std::thread> threads;
    // The threads count agreement here, and the test asserts once after joining them. The joins
    // must come first, because each thread holds a reference to this local.
    std::atomic<int> agreed{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&agreed] {
            if (Usage(ExplicitCacheId(2)).CheckIsISPNNBuffer() && !Usage(ExplicitCacheId(1)).CheckIsISPNNBuffer()) {
                ++agreed;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(agreed.load(), 8);
}

}  // namespace

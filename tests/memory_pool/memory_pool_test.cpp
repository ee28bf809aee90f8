/*
 * Exercises a MemoryPool built directly over a pool buffer instead of through the manager. Start
 * reads the buffer's size, offset and addresses; AllocMemoryItem then fills a PoolItem's buffer
 * with the pool's descriptor, an offset and device entries, and FreeMemoryItem gives the range
 * back. Tests that need real bytes or device addresses use SimPoolBuffer, while those about sizes
 * and states use FakeCameraBuffer. Items are allocated and freed by calls on the pool itself, not
 * by PoolItem::Alloc. Several checks match log text, including the number after the function name,
 * so a changed message breaks them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "camera_buf_mempool/memory_pool/memory_pool.h"
#include "camera_buffer_status.h"
#include "case_name.h"
#include "fresh_process.h"
#include "pool_test_support.h"
#include "usage.h"

namespace CambufTest {
namespace {

using HalCamera::ALLOC_ALGO_BEST_FIT;
using HalCamera::ALLOC_ALGO_FIRST_FIT;
using HalCamera::ALLOCATOR_TYPE_DYNAMIC_FIT;
using HalCamera::ERR_BAD_VALUE;
using HalCamera::ERR_INVALID_OPERATION;
using HalCamera::MemAllocAlgoType;
using HalCamera::MemAlloctorType;
using HalCamera::MemoryPool;
using HalCamera::OK;

constexpr uint64_t GIB = 1024 * MIB;

class MemoryPoolTest : public PoolTest {};

// One set of Start arguments that must be refused. The allocator type and algorithm are plain
// integers so that a row can hold a value outside the enums; the test casts them at the call.
struct RefusedStart {
    const char* name;
    uint64_t poolSize;
    uint32_t poolOffset;
    uint32_t allocatorType;
    uint32_t algo;
    int32_t granule;
    // Text the log must contain. Some rows give just the function and number, which matches
    // whatever condition text follows.
    const char* line;
};

using CambufTest::operator<<;

class MemoryPoolStartTest : public MemoryPoolTest, public ::testing::WithParamInterface<RefusedStart> {};

// The status is the same for every row, so the log line is what ties a refusal to the intended
// check.
TEST_P(MemoryPoolStartTest, RefusesWithTheParameterStatus)
{
    const RefusedStart& c = GetParam();
    auto poolBuffer = std::make_shared<FakeCameraBuffer>();
    poolBuffer->size = c.poolSize;
    poolBuffer->offset = c.poolOffset;
    MemoryPool pool(11, poolBuffer);
    EXPECT_EQ(
        pool.Start(static_cast<MemAlloctorType>(c.allocatorType), static_cast<MemAllocAlgoType>(c.algo), c.granule),
        ERR_BAD_VALUE);
    EXPECT_TRUE(m_log.Contains(c.line)) << c.line;
    // A refused Start must not leave a pool that serves items; which error comes back is left
    // open.
    PoolItem item(11, 4 * KIB);
    EXPECT_NE(pool.AllocMemoryItem(*item), OK);
}

// A row spoils one aspect of an otherwise usable setup. With 512 KiB and a 1 MiB granule not even
// one whole granule fits. The last two rows reach the 4 GiB limit differently: one by size alone,
// the other with a size of exactly 4 GiB whose 4096-byte offset moves the end past it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryPoolStartTest,
    ::testing::Values(
        RefusedStart{"GranuleZero", 64 * MIB, 0, 0, 0, 0,
                     "InitMemoryInfo<58>: allocMinSize <= 0 || allocMinSize > MAX_ALLOCMIN_SIZE is true"},
        RefusedStart{"GranuleAbove4MiB", 64 * MIB, 0, 0, 0, 8388608, "InitMemoryInfo<58>"},
        RefusedStart{"GranuleNotAPowerOfTwo", 64 * MIB, 0, 0, 0, 3000, "InitMemoryInfo<31>"},
        RefusedStart{"UnknownAllocator", 64 * MIB, 0, 1, 0, 4096,
                     "Start<25>: allocatorType >= ALLOCATOR_TYPE_MAX is true, return ERR_BAD_VALUE!"},
        RefusedStart{"UnknownAlgorithm", 64 * MIB, 0, 0, 2, 4096,
                     "Start<26>: algoType >= AllOC_ALGO_MAX is true, return ERR_BAD_VALUE!"},
        RefusedStart{"EmptyPoolBuffer", 0, 0, 0, 0, 4096, "InitMemoryInfo<32>"},
        RefusedStart{"PoolSmallerThanOneGranule", 512 * KIB, 0, 0, 0, static_cast<int32_t>(1 * MIB),
                     "InitMemoryInfo<32>"},
        RefusedStart{"PoolPast4GiB", 4 * GIB + 1 * MIB, 0, 0, 0, static_cast<int32_t>(1 * MIB), "InitMemoryInfo<59>"},
        RefusedStart{"PoolEndPast4GiB", 4 * GIB, 4096, 0, 0, 4096, "InitMemoryInfo<59>: poolEnd > MAX_POOL_END"}),
    [](const ::testing::TestParamInfo<RefusedStart>& info) { return std::string(info.param.name); });

// 64 MiB is 0x4000000 bytes, or 16384 granules of 4096, so the last bit in the logged bitmap range
// is 0x3fff.
TEST_F(MemoryPoolTest, ItemsGetThePoolsDescriptorAndAddressesWithTheirOffset)
{
    auto poolBuffer = std::make_shared<SimPoolBuffer>(64 * MIB);
    ASSERT_TRUE(poolBuffer->IsMapped());
    poolBuffer->iovaBases = {{256, 0x1000000}, {260, 0x3000000}};
    poolBuffer->iovaMappingSize = 64 * MIB;
    MemoryPool pool(11, poolBuffer);
    ASSERT_EQ(pool.Start(ALLOCATOR_TYPE_DYNAMIC_FIT, ALLOC_ALGO_BEST_FIT, 4096), OK);
    EXPECT_TRUE(m_log.Contains("m_allocAlgoType[0x1] m_size[0x4000000]"));
    EXPECT_TRUE(m_log.Contains("m_endBit[0x3fff]"));
    // Taken after Start, so that Start's own queries do not count. The counter covers GetApva,
    // GetIova and GetIovaSize.
    const int queriesAtStart = poolBuffer->addressQueries;

    // PoolItem can be neither copied nor moved, so the vector holds pointers. The items stay live
    // together, which makes the pool find a new range for each.
    std::vector<std::unique_ptr<PoolItem>> items;
    for (int i = 0; i < 20; ++i) {
        // Sizes run from 10 to 200 KiB. Many are not multiples of 4 KiB, so the alignment check
        // below also covers items that follow a partly filled granule.
        items.push_back(std::make_unique<PoolItem>(11, (i + 1) * 10 * KIB));
        HalCamera::Buffer& buffer = **items.back();
        ASSERT_EQ(pool.AllocMemoryItem(buffer), OK);
        EXPECT_EQ(buffer.m_sharedFd, poolBuffer->sharedFd);
        // The item stores the address of the descriptor's start, not of its own first byte;
        // m_offset has to be added to reach its data.
        EXPECT_EQ(buffer.m_apva, poolBuffer->DescriptorByte(0));
        EXPECT_EQ(buffer.m_offset % 4096, 0u);
        EXPECT_EQ(items.back()->Iova(256), 0x1000000 + buffer.m_offset);
        EXPECT_EQ(items.back()->Iova(260), 0x3000000 + buffer.m_offset);
        // The pool buffer has no base for device type 257, so the item must have no address there
        // either.
        EXPECT_EQ(items.back()->Iova(257), 0u);
        // Its mapping size is the pool's, so nothing maps the descriptor for it.
        EXPECT_EQ(buffer.GetDeviceMappingSize(256), 64 * MIB);
    }
    // The pool buffer was asked once, at Start: its locks serialise nobody.
    EXPECT_EQ(poolBuffer->addressQueries, queriesAtStart);
    for (auto& item : items) {
        EXPECT_EQ(pool.FreeMemoryItem(**item), OK);
    }
}

// A pool buffer the NPU does not map has no NPU entries to copy (and its
// getter would report the missing ones).
TEST_F(MemoryPoolTest, NpuEntriesAreCopiedOnlyForAUsageTheNpuMaps)
{
    for (const uint64_t usage : {uint64_t{0}, uint64_t{HalCamera::UsageBit::AI_MAP}}) {
        auto poolBuffer = std::make_shared<SimPoolBuffer>(1 * MIB);
        poolBuffer->usage = usage;
        poolBuffer->iovaBases = {{256, 0x1000000}, {271, 0x5000000}, {272, 0x6000000}};
        MemoryPool pool(11, poolBuffer);
        ASSERT_EQ(pool.Start(ALLOCATOR_TYPE_DYNAMIC_FIT, ALLOC_ALGO_FIRST_FIT, 4096), OK);
        PoolItem item(11, 4 * KIB);
        ASSERT_EQ(pool.AllocMemoryItem(*item), OK);
        // The item is the first one in an empty first-fit pool and so has offset 0, which makes
        // its addresses equal to the bases.
        const uint64_t npuCore = (usage != 0) ? 0x5000000 : 0;
        const uint64_t npuArch = (usage != 0) ? 0x6000000 : 0;
        EXPECT_EQ(item.Iova(271), npuCore) << "usage " << usage;
        EXPECT_EQ(item.Iova(272), npuArch) << "usage " << usage;
        EXPECT_EQ(pool.FreeMemoryItem(*item), OK);
    }
}

// There entry 271 holds a CPU address, which is no device address to copy.
TEST_F(MemoryPoolTest, WhereTheNpuReadsCpuAddressesEntry271IsNotCopied)
{
    IN_FRESH_PROCESS();  // the heap reads its settings once
    // The setting must be written before the pool buffer is made, since its constructor already
    // opens the heap.
    WriteConfig(R"({"AiCoreUseApVa": 1})");
    auto poolBuffer = std::make_shared<SimPoolBuffer>(1 * MIB);
    poolBuffer->usage = HalCamera::UsageBit::AI_MAP;
    poolBuffer->iovaBases = {{271, 0x5000000}, {272, 0x6000000}};
    MemoryPool pool(11, poolBuffer);
    ASSERT_EQ(pool.Start(ALLOCATOR_TYPE_DYNAMIC_FIT, ALLOC_ALGO_FIRST_FIT, 4096), OK);
    PoolItem item(11, 4 * KIB);
    ASSERT_EQ(pool.AllocMemoryItem(*item), OK);
    // The buffer does offer a base for 271 and its usage has AI_MAP, so the setting alone accounts
    // for the missing entry. Entry 272 is still copied.
    EXPECT_EQ(item.Iova(271), 0u);
    EXPECT_EQ(item.Iova(272), 0x6000000 + item->m_offset);
    EXPECT_EQ(pool.FreeMemoryItem(*item), OK);
}

// SimPoolBuffer reports addresses with the pool offset included, while an item's m_offset contains
// that offset too. The pool must therefore store entries for the descriptor's start, or the 8192
// bytes would be counted twice.
TEST_F(MemoryPoolTest, APoolWithAnOffsetGivesItemsTheBytesOfThePool)
{
    constexpr uint32_t POOL_OFFSET = 8192;
    auto poolBuffer = std::make_shared<SimPoolBuffer>(4 * MIB, POOL_OFFSET);
    ASSERT_TRUE(poolBuffer->IsMapped());
    poolBuffer->iovaBases = {{256, 0x1000000}};
    MemoryPool pool(11, poolBuffer);
    ASSERT_EQ(pool.Start(ALLOCATOR_TYPE_DYNAMIC_FIT, ALLOC_ALGO_FIRST_FIT, 4096), OK);

    PoolItem first(11, 64 * KIB);
    PoolItem second(11, 64 * KIB);
    ASSERT_EQ(pool.AllocMemoryItem(*first), OK);
    ASSERT_EQ(pool.AllocMemoryItem(*second), OK);
    // Offsets count from the descriptor's start, as the handle and the driver read them.
    EXPECT_EQ(first->m_offset, POOL_OFFSET);
    // 8192 + 65536 = 73728, or 0x12000, so the device address below is 0x1012000.
    EXPECT_EQ(second->m_offset, POOL_OFFSET + 64 * KIB);
    EXPECT_EQ(second.Iova(256), 0x1000000 + POOL_OFFSET + 64 * KIB);
    // Written through the item's address and read back through the pool buffer's mapping, to show
    // that both name the same bytes. The first and last bytes of the range must change, and the
    // byte before it, which belongs to the first item, must stay 0.
    std::memset(second.Data(), 0x5a, 64 * KIB);
    EXPECT_EQ(*poolBuffer->DescriptorByte(second->m_offset), 0x5a);
    EXPECT_EQ(*poolBuffer->DescriptorByte(second->m_offset + 64 * KIB - 1), 0x5a);
    EXPECT_EQ(*poolBuffer->DescriptorByte(second->m_offset - 1), 0);

    EXPECT_EQ(pool.FreeMemoryItem(*first), OK);
    EXPECT_EQ(pool.FreeMemoryItem(*second), OK);
    // With both items returned before Stop, the pool has nothing outstanding and CheckRelease
    // holds at once.
    ASSERT_EQ(pool.Stop(), OK);
    EXPECT_TRUE(pool.CheckRelease());
}

// 5.5 MiB holds five whole 1 MiB granules. A sixth item would start at 5 MiB and end at 6 MiB,
// past the pool's end, so the half granule must stay unused.
TEST_F(MemoryPoolTest, APoolOfPartGranulesNeverHandsOutBytesPastItsEnd)
{
    const uint64_t poolSize = 5 * MIB + 512 * KIB;
    auto poolBuffer = std::make_shared<FakeCameraBuffer>();
    poolBuffer->size = poolSize;
    MemoryPool pool(11, poolBuffer);
    const int32_t ret = pool.Start(ALLOCATOR_TYPE_DYNAMIC_FIT, ALLOC_ALGO_FIRST_FIT, static_cast<int32_t>(1 * MIB));
    if (ret != OK) {
        EXPECT_EQ(ret, ERR_BAD_VALUE);  // refusing such a pool is sound too
        return;
    }
    std::vector<std::unique_ptr<PoolItem>> items;
    // Allocates until the first refusal. The refused item is dropped from the list, so the count
    // and the frees below cover successful items alone.
    for (;;) {
        items.push_back(std::make_unique<PoolItem>(11, 1 * MIB));
        if (pool.AllocMemoryItem(**items.back()) != OK) {
            items.pop_back();
            break;
        }
        EXPECT_LE((*items.back())->m_offset + 1 * MIB, poolSize);
    }
    EXPECT_EQ(items.size(), 5u);
    for (auto& item : items) {
        EXPECT_EQ(pool.FreeMemoryItem(**item), OK);
    }
}

// Walks one pool through its states: before Start there is no allocator, after Stop the stopped
// flag refuses new items, yet a live item can still be returned. Both refusals give
// ERR_INVALID_OPERATION, and the log tells them apart.
TEST_F(MemoryPoolTest, AStoppedPoolRefusesItemsAndTakesBackTheLiveOnes)
{
    auto poolBuffer = std::make_shared<FakeCameraBuffer>();
    poolBuffer->size = 4 * MIB;
    MemoryPool pool(11, poolBuffer);
    PoolItem first(11, 4 * KIB);
    PoolItem second(11, 4 * KIB);
    EXPECT_EQ(pool.AllocMemoryItem(*first), ERR_INVALID_OPERATION);
    EXPECT_TRUE(m_log.Contains("AllocMemoryItem<68>: m_memAllocator == nullptr is true, return ret!"));
    ASSERT_EQ(pool.Start(ALLOCATOR_TYPE_DYNAMIC_FIT, ALLOC_ALGO_FIRST_FIT, 4096), OK);
    ASSERT_EQ(pool.AllocMemoryItem(*first), OK);
    ASSERT_EQ(pool.Stop(), OK);
    EXPECT_EQ(pool.AllocMemoryItem(*second), ERR_INVALID_OPERATION);
    EXPECT_TRUE(m_log.Contains("AllocMemoryItem<69>: m_stopped.load() is true, return ret!"));
    // The first item is still out, so the stopped pool is not ready for release until the free
    // below.
    EXPECT_FALSE(pool.CheckRelease());
    EXPECT_EQ(pool.FreeMemoryItem(*first), OK);
    EXPECT_TRUE(pool.CheckRelease());
    EXPECT_NE(pool.FreeMemoryItem(*first), OK);  // a second free of the same range
}

TEST_F(MemoryPoolTest, ThePoolBufferIsKnownByIdentityNotByDescriptor)
{
    auto poolBuffer = std::make_shared<FakeCameraBuffer>();
    auto twin = std::make_shared<FakeCameraBuffer>();
    // Equal descriptors make the two buffers differ by object alone, so a comparison of sharedFd
    // would wrongly accept the twin.
    poolBuffer->sharedFd = twin->sharedFd = 42;
    MemoryPool pool(11, poolBuffer);
    EXPECT_TRUE(pool.CheckSamePoolBuf(poolBuffer));
    EXPECT_FALSE(pool.CheckSamePoolBuf(twin));
}

}  // namespace
}  // namespace CambufTest

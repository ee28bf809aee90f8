/*
 * Checks the pool manager through its singleton: which indices pools get, when creation is
 * refused, and how a destroyed pool lives on until its last item is freed. The tests create pools
 * over fake or simulated buffers, allocate from them through PoolItem, and judge the outcome by
 * status codes, the monitors' counts and exact text in the captured log. Manager and monitors are
 * shared by the whole process, so the tests compare with an index or total read at their start and
 * destroy the pools they create.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "camera_buf_mempool/memory_pool/pool_index_sequence.h"
#include "camera_buffer_monitor_api.h"
#include "camera_buffer_operator.h"
#include "camera_buffer_status.h"
#include "pool_test_support.h"

namespace CambufTest {
namespace {

using HalCamera::CameraBufferMonitorApi;
using HalCamera::ERR_BAD_INDEX;
using HalCamera::ERR_FAILED;
using HalCamera::ERR_INVALID_OPERATION;
using HalCamera::ERR_NO_INIT;
using HalCamera::MemoryPoolManager;
using HalCamera::MemoryPoolMonitor;
using HalCamera::OK;
using HalCamera::PoolIndexSequence;

MemoryPoolManager& Manager()
{
    return *MemoryPoolManager::Instance();
}

// Sets nothing but the size, which is enough where a pool is created and destroyed without handing
// out items. A size of 0 gives a buffer on which creation fails with ERR_BAD_VALUE.
std::shared_ptr<FakeCameraBuffer> FakePoolBuffer(uint64_t size = 4 * MIB)
{
    auto buffer = std::make_shared<FakeCameraBuffer>();
    buffer->size = size;
    return buffer;
}

class MemoryPoolManagerTest : public PoolTest {};

// Indices are compared with the first one taken, because earlier tests may have advanced the
// shared counter. Destroying pool first + 1 does not free its number: the next two pools get first
// + 2 and first + 3.
TEST_F(MemoryPoolManagerTest, PoolsGetConsecutiveIndicesThatAreNotReused)
{
    auto a = FakePoolBuffer();
    auto b = FakePoolBuffer();
    auto c = FakePoolBuffer();
    const uint32_t first = CreatePool(a, 4096);
    ASSERT_GT(first, 10u);
    EXPECT_TRUE(m_log.Contains("CreateMemoryPool<152>: create poolIndex(" + std::to_string(first) + ") ok!"));
    EXPECT_EQ(CreatePool(b, 4096), first + 1);
    EXPECT_EQ(Manager().DestroyMemoryPool(first + 1), OK);
    // Buffer b may back a pool again because its earlier pool is gone; while that one was
    // registered, this call would have been refused as a duplicate.
    EXPECT_EQ(CreatePool(b, 4096), first + 2);
    EXPECT_EQ(CreatePool(c, 4096), first + 3);
    // Four pools were created and one destroyed, which leaves those over a, b and c. The exact
    // count also relies on earlier tests having left no pool in the monitor.
    EXPECT_EQ(MemoryPoolMonitor::Instance()->GetPoolCount(), 3u);
    for (uint32_t index : {first, first + 2, first + 3}) {
        EXPECT_EQ(Manager().DestroyMemoryPool(index), OK);
    }
}

// The counter is the value the sequence is constructed with; next is the first index it must then
// yield.
struct SequenceCase {
    const char* name;
    uint32_t counter;
    uint32_t next;
};

class PoolIndexSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

// 2^24 creations must not lead into the share-memory indices 1 to 10.
TEST_P(PoolIndexSequenceTest, NeverYieldsAShareMemoryIndex)
{
    PoolIndexSequence sequence(GetParam().counter);
    EXPECT_EQ(sequence.Next(), GetParam().next);
}

// The result is the counter plus 11, so 1000 gives 1011 and 2^24 - 2 gives 2^24 + 9. At 2^24 - 1
// the sequence starts over at 11 instead of yielding 2^24 + 10.
INSTANTIATE_TEST_SUITE_P(Cases, PoolIndexSequenceTest,
                         ::testing::Values(SequenceCase{"First", 0, 11}, SequenceCase{"Middle", 1000, 1011},
                                           SequenceCase{"LastBeforeTheWrap", (1u << 24) - 2, (1u << 24) + 9},
                                           SequenceCase{"TheWrap", (1u << 24) - 1, 11}),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

TEST_F(MemoryPoolManagerTest, ASecondPoolOverTheSameBufferIsRefused)
{
    auto poolBuffer = FakePoolBuffer();
    const uint32_t index = CreatePool(poolBuffer, 4096);
    ASSERT_NE(index, 0u);
    // An arbitrary marker: finding it unchanged afterwards shows that a refused duplicate leaves
    // the output index alone.
    uint32_t second = 12345;
    EXPECT_EQ(Manager().CreateMemoryPool(poolBuffer, HalCamera::ALLOCATOR_TYPE_DYNAMIC_FIT,
                                         HalCamera::ALLOC_ALGO_FIRST_FIT, 4096, second),
              HalCamera::ERR_ALREADY_EXISTS);
    EXPECT_EQ(second, 12345u);
    EXPECT_TRUE(m_log.Contains("CreateMemoryPool<142>: it != m_memoryPools.end() is true, return ERR_ALREADY_EXISTS!"));
    EXPECT_EQ(Manager().DestroyMemoryPool(index), OK);
}

TEST_F(MemoryPoolManagerTest, CreationFailuresRegisterNothing)
{
    // Starts at 0, so a value above 10 after the second failure can only have been written by that
    // call. The lookup at the end then shows that the index leads to no pool.
    uint32_t index = 0;
    EXPECT_EQ(Manager().CreateMemoryPool(nullptr, HalCamera::ALLOCATOR_TYPE_DYNAMIC_FIT,
                                         HalCamera::ALLOC_ALGO_FIRST_FIT, 4096, index),
              HalCamera::ERR_NO_MEMORY);
    EXPECT_EQ(Manager().CreateMemoryPool(FakePoolBuffer(0), HalCamera::ALLOCATOR_TYPE_DYNAMIC_FIT,
                                         HalCamera::ALLOC_ALGO_FIRST_FIT, 4096, index),
              HalCamera::ERR_BAD_VALUE);
    EXPECT_GT(index, 10u);  // written out all the same
    EXPECT_TRUE(m_log.Contains("CreateMemoryPool<149>: ret != OK is true, return ERR_BAD_VALUE!"));
    EXPECT_EQ(Manager().GetMemoryPool(index), nullptr);
}

TEST_F(MemoryPoolManagerTest, DestroyOfAShareMemoryIndexOrAnUnknownPool)
{
    MemoryPoolManager& manager = Manager();  // its first use logs
    m_log.Clear();
    // An index from the share-memory range is refused without a log line, whereas an unknown index
    // above that range counts as already released and gives OK.
    EXPECT_EQ(manager.DestroyMemoryPool(5), ERR_FAILED);
    EXPECT_TRUE(m_log.Lines().empty());
    EXPECT_EQ(Manager().DestroyMemoryPool(0xfffff0), OK);
    EXPECT_TRUE(m_log.Contains("DestroyMemoryPool<171>: poolIndex(16777200) already release!"));
}

// Destroying a pool that still has an item returns OK but only stops it. The pool stays
// registered, so the live item can still be given back, and freeing that item completes the
// release.
TEST_F(MemoryPoolManagerTest, APoolDestroyedWithALiveItemGoesWithThatItem)
{
    auto poolBuffer = std::make_shared<SimPoolBuffer>(4 * MIB);
    const uint32_t index = CreatePool(poolBuffer, 4096);
    ASSERT_NE(index, 0u);
    auto item = std::make_unique<PoolItem>(index, 64 * KIB, "LiveItem");
    ASSERT_EQ(item->Alloc(), OK);
    EXPECT_EQ(MemoryPoolMonitor::Instance()->GetPoolBufferCount(index), 1u);

    EXPECT_EQ(Manager().DestroyMemoryPool(index), OK);
    const std::string name = "poolIndex(" + std::to_string(index) + ")";
    EXPECT_TRUE(m_log.Contains("DestroyMemoryPool<167>: " + name + " not all item cleared!"));
    EXPECT_NE(Manager().GetMemoryPool(index), nullptr);
    // The pool can still be looked up, yet it takes no new items.
    PoolItem refused(index, 64 * KIB);
    EXPECT_EQ(refused.Alloc(), ERR_INVALID_OPERATION);

    m_log.Clear();
    // Freeing the last item deletes the pool. The log was cleared just before, so the lines
    // checked next come from this step and not from the destroy call.
    item.reset();
    EXPECT_TRUE(m_log.Contains("ReleaseMemoryPool<238>: delete " + name + " ok!"));
    EXPECT_TRUE(m_log.Contains("~MemoryPool<19>: exit! poolIndex[" + std::to_string(index) + "]"));
    EXPECT_FALSE(m_log.Contains("leak"));
    EXPECT_FALSE(m_log.Contains("not existed"));
    EXPECT_EQ(Manager().GetMemoryPool(index), nullptr);
}

// Three kinds of index fail in different ways: 0 is invalid at once, 0xfffff0 belongs to no pool,
// and 3 lies in the share-memory range and fails with ERR_FAILED.
TEST_F(MemoryPoolManagerTest, AFailedAllocationIsReportedAndReleasesThePartBuilt)
{
    PoolItem noPool(0, 4 * KIB, "NoPool");
    EXPECT_EQ(noPool.Alloc(), ERR_BAD_INDEX);
    EXPECT_TRUE(m_log.Contains("AllocMem<87>: buffer(NoPool) alloc from invalid poolIndex!"));

    PoolItem unknown(0xfffff0, 4 * KIB, "Unknown");
    EXPECT_EQ(unknown.Alloc(), ERR_NO_INIT);
    EXPECT_TRUE(m_log.Contains("AllocMemByMemoryPool<180>: memoryPool(16777200) is nullptr"));
    // The failed buffer must not be marked as pool memory, or its release would look like that of
    // a real pool item.
    EXPECT_EQ(unknown->m_state & HalCamera::BUF_STATE_POOL_MEM, 0u);

    m_log.Clear();
    PoolItem noModule(3, 4 * KIB, "NoModule");
    EXPECT_EQ(noModule.Alloc(), ERR_FAILED);
    EXPECT_TRUE(m_log.Contains("AllocMem<100>: alloc mem failed! poolIndex(3), requestor(NoModule)"));
    EXPECT_TRUE(m_log.Contains("DumpMemPoolInfoLocked<89>: [CBA]memory pool not existed! poolIndex(3)"));
    // The allocation line is logged even after a failure, with the requested size and offset 0, so
    // its presence alone does not prove success.
    EXPECT_TRUE(m_log.Contains("AllocMem<106>: AllocMem[NoModule] form pool[3], size(4096) offset(0)"));
}

TEST_F(MemoryPoolManagerTest, AllocAndFreeLinesNameTheItem)
{
    auto poolBuffer = std::make_shared<SimPoolBuffer>(4 * MIB);
    const uint32_t index = CreatePool(poolBuffer, 4096);
    ASSERT_NE(index, 0u);
    const std::string pool = "form pool[" + std::to_string(index) + "]";
    {
        // The inner scope ends both items before the pool is destroyed. First takes 8 KiB, two
        // granules of 4096, so Second starts at offset 8192.
        PoolItem first(index, 8 * KIB, "First");
        PoolItem second(index, 8 * KIB, "Second");
        ASSERT_EQ(first.Alloc(), OK);
        ASSERT_EQ(second.Alloc(), OK);
        EXPECT_TRUE(m_log.Contains("AllocMem[Second] " + pool + ", size(8192) offset(8192) base_r8va(0x0)"));
    }
    EXPECT_TRUE(m_log.Contains("FreeMem<130>: FreeMem[First] " + pool + ", size(8192) offset(0)"));
    EXPECT_EQ(Manager().DestroyMemoryPool(index), OK);
}

// The ISP's allocations lie inside their pool: they leave the live records
// and the byte total with the pool, whenever the pool goes.
class PoolWithIspAllocationTest : public MemoryPoolManagerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PoolWithIspAllocationTest, GoesWithThePool)
{
    const bool liveItem = GetParam();
    auto poolBuffer = std::make_shared<SimPoolBuffer>(4 * MIB);
    const uint32_t index = CreatePool(poolBuffer, 4096);
    ASSERT_NE(index, 0u);
    // The item exists in both variants but holds pool memory only when the parameter is true.
    auto item = std::make_unique<PoolItem>(index, 64 * KIB, "LiveItem");
    if (liveItem) {
        ASSERT_EQ(item->Alloc(), OK);
    }
    // Read after the item's allocation, so the difference checked below is the ISP's 256 KiB
    // alone.
    const uint64_t totalBefore = CameraBufferMonitorApi::GetTotalAllocSize();
    EXPECT_EQ(HalCamera::CameraBufferOperator::AddMonitorIspAllocMem(index, 256 * KIB), OK);
    EXPECT_EQ(CameraBufferMonitorApi::GetTotalAllocSize(), totalBefore + 256 * KIB);
    EXPECT_EQ(CameraBufferMonitorApi::GetLiveRecords().ispAllocs, 1u);

    // Without a live item the pool goes here; with one it goes at the reset that follows. The
    // checks after both steps are therefore the same for either variant.
    EXPECT_EQ(Manager().DestroyMemoryPool(index), OK);
    item.reset();
    EXPECT_EQ(Manager().GetMemoryPool(index), nullptr);
    EXPECT_EQ(CameraBufferMonitorApi::GetLiveRecords().ispAllocs, 0u);
    EXPECT_EQ(CameraBufferMonitorApi::GetTotalAllocSize(), totalBefore);
    const std::string requestor = "requestor(InitShareMemoryPool_" + std::to_string(index) + ")";
    EXPECT_TRUE(m_log.Contains("DelMonitorIspAlloc<353>: [CBA]totalSize(")) << "the ISP record leaves as a delete";
    EXPECT_TRUE(m_log.Contains(requestor));

    m_log.Clear();
    // Deleting the record again, after the pool took it along, still returns OK. It stops at the
    // missing pool and does not reach the buffer monitor a second time.
    EXPECT_EQ(HalCamera::CameraBufferOperator::DelMonitorIspAllocMem(index), OK);
    EXPECT_TRUE(m_log.Contains("DelMonitorIspAllocMem<122>: [CBA]memory pool not existed!"));
    EXPECT_FALSE(m_log.Contains("DelMonitorIspAlloc<345>"));
}

INSTANTIATE_TEST_SUITE_P(Destroyed, PoolWithIspAllocationTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithALiveItem") : std::string("Empty");
                         });

}  // namespace
}  // namespace CambufTest

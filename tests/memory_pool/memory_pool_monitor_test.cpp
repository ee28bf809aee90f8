/*
 * Drives the pool monitor directly, without a pool manager or real memory, and checks its
 * bookkeeping mainly through the log. Pools are recorded under a fixed index, and buffers are
 * added to them and removed again while dumps and counts show what the monitor holds. A pool has
 * to be recorded before its buffers or ISP allocations, since calls for an unknown pool are logged
 * and change nothing. The monitor outlives each test, so the tests delete the pool they recorded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pool_test_support.h"

namespace CambufTest {
namespace {

using HalCamera::Buffer;
using HalCamera::MemoryPoolMonitor;

constexpr uint32_t POOL = 0xfff001;
// The decimal form of POOL, as the log prints it; the two have to change together.
const std::string POOL_TEXT = "poolIndex(16773121)";

MemoryPoolMonitor& Monitor()
{
    return *MemoryPoolMonitor::Instance();
}

// Items recorded in the monitor only; no memory behind them.
class MemoryPoolMonitorTest : public PoolTest {
protected:
    // Destroys the items while the fixture is still set up. Left in the member, they would live
    // until the fixture's destructor, after the base class has torn down.
    void TearDown() override
    {
        m_items.clear();
        PoolTest::TearDown();
    }

    // The size is set by hand because nothing is allocated. The returned reference stays valid as
    // more items are recorded, because the vector moves the owning pointers and not the items.
    Buffer& Record(uint64_t size, const std::string& requestor)
    {
        m_items.push_back(std::make_unique<PoolItem>(POOL, size, requestor));
        Buffer& buffer = **m_items.back();
        buffer.size = size;
        Monitor().AddMonitorMemPoolBuffer(buffer);
        return buffer;
    }

    std::vector<std::unique_ptr<PoolItem>> m_items;
};

TEST_F(MemoryPoolMonitorTest, ASecondRecordOfAPoolKeepsTheFirst)
{
    Monitor().AddMonitorMemPool(POOL, 10 * MIB);
    Monitor().AddMonitorMemPool(POOL, 1 * MIB);
    EXPECT_TRUE(m_log.Contains("AddMonitorMemPool<27>: [CBA]memory pool already created! " + POOL_TEXT));
    Monitor().DumpMemPoolInfo(POOL);
    // 10 MiB is 10240Kb; had the second record replaced the first, the dump would show 1024Kb.
    EXPECT_TRUE(m_log.Contains("Total size: 10240Kb, allocated (estimate): 0Kb"));
    Monitor().DelMonitorMemPool(POOL);
}

TEST_F(MemoryPoolMonitorTest, TheDumpListsItemsAndEstimatesTheAllocatedSize)
{
    Monitor().AddMonitorMemPool(POOL, 10 * MIB);
    Buffer& first = Record(1000000, "First");
    Buffer& second = Record(2000000, "Second");
    m_log.Clear();
    Monitor().DumpMemPoolInfo(POOL);
    EXPECT_TRUE(m_log.Contains("DumpMemPoolInfoLocked<92>: [CBA]Start dump allocated buffer in memorypool, " +
                               POOL_TEXT + ":"));
    EXPECT_TRUE(m_log.Contains("DumpMemPoolInfoLocked<93>: [CBA]|     size     | requestor"));
    EXPECT_TRUE(m_log.Contains("DumpMemPoolInfoLocked<97>: [CBA]|  1000000  | First"));
    EXPECT_TRUE(m_log.Contains("DumpMemPoolInfoLocked<97>: [CBA]|  2000000  | Second"));
    // The two items add up to 3000000 bytes, which is 2929.69Kb, and the dump cuts off the
    // fraction.
    EXPECT_TRUE(m_log.Contains("DumpMemPoolInfoLocked<101>: [CBA]Total size: 10240Kb, allocated (estimate): 2929Kb"));
    Monitor().DelMonitorMemPoolBuffer(first);
    Monitor().DelMonitorMemPoolBuffer(second);
    Monitor().DelMonitorMemPool(POOL);
}

TEST_F(MemoryPoolMonitorTest, APoolDeletedWithItemsReportsTheLeakAndDropsThem)
{
    Monitor().AddMonitorMemPool(POOL, 10 * MIB);
    Record(4096, "LeftA");
    Record(8192, "LeftB");
    m_log.Clear();
    Monitor().DelMonitorMemPool(POOL);
    // Fragments in the order the lines must appear: the leak, a full dump with one line for each
    // of the two items, then the deletion. The size check comes first so that the loop cannot
    // index past the end.
    const std::vector<std::string> expected = {
        "DelMonitorMemPool<43>: [CBA]memory pool has buffer leak! " + POOL_TEXT,
        "DumpMemPoolInfoLocked<92>",
        "DumpMemPoolInfoLocked<93>",
        "DumpMemPoolInfoLocked<97>",
        "DumpMemPoolInfoLocked<97>",
        "DumpMemPoolInfoLocked<101>",
        "DelMonitorMemPool<47>: [CBA]delete memory pool, " + POOL_TEXT,
    };
    const auto lines = m_log.Lines();
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].text.find(expected[i]), std::string::npos) << lines[i].text;
    }
    EXPECT_EQ(Monitor().GetPoolBufferCount(POOL), 0u);
}

TEST_F(MemoryPoolMonitorTest, UnknownPoolsAndItemsAreLoggedAndChangeNothing)
{
    // Recorded before the pool exists, so the monitor does not keep it. Once the pool is there,
    // deleting this buffer fails in another way: the pool is found, the buffer is not, and the
    // pool's contents are dumped.
    Buffer& stray = Record(4096, "Stray");
    EXPECT_TRUE(m_log.Contains("AddMonitorMemPoolBuffer<55>: [CBA]memory pool not existed! " + POOL_TEXT));
    Monitor().DelMonitorMemPoolBuffer(stray);
    EXPECT_TRUE(m_log.Contains("DelMonitorMemPoolBuffer<67>: [CBA]memory pool not existed! " + POOL_TEXT));
    Monitor().DelMonitorMemPool(POOL);
    EXPECT_TRUE(m_log.Contains("DelMonitorMemPool<39>: [CBA]memory pool not existed! " + POOL_TEXT));

    Monitor().AddMonitorMemPool(POOL, 1 * MIB);
    m_log.Clear();
    Monitor().DelMonitorMemPoolBuffer(stray);
    EXPECT_TRUE(m_log.Contains("DelMonitorMemPoolBuffer<73>: [CBA]can't find this buffer in pool! requestor(Stray), " +
                               POOL_TEXT));
    EXPECT_TRUE(m_log.Contains("DumpMemPoolInfoLocked<101>: [CBA]Total size: 1024Kb"));
    Monitor().DelMonitorMemPool(POOL);
}

TEST_F(MemoryPoolMonitorTest, IspAllocationsPassToTheBufferMonitorOnlyForAKnownPool)
{
    Monitor().AddMonitorIspAllocMem(POOL, 0);
    EXPECT_TRUE(m_log.Lines().empty()) << "a size of 0 does not even check the pool";
    Monitor().AddMonitorIspAllocMem(POOL, 4096);
    EXPECT_TRUE(m_log.Contains("AddMonitorIspAllocMem<111>: [CBA]memory pool not existed! " + POOL_TEXT));
    Monitor().DelMonitorIspAllocMem(POOL);
    EXPECT_TRUE(m_log.Contains("DelMonitorIspAllocMem<122>: [CBA]memory pool not existed! " + POOL_TEXT));

    Monitor().AddMonitorMemPool(POOL, 1 * MIB);
    // The same call that was just refused now reaches the buffer monitor, where it counts as one
    // live ISP record until it is deleted.
    Monitor().AddMonitorIspAllocMem(POOL, 4096);
    EXPECT_EQ(MonitorRecords().ispAllocs, 1u);
    Monitor().DelMonitorIspAllocMem(POOL);
    EXPECT_EQ(MonitorRecords().ispAllocs, 0u);
    Monitor().DelMonitorMemPool(POOL);
}

}  // namespace
}  // namespace CambufTest

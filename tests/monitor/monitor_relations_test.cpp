/*
 * Checks what the monitor keeps besides plain buffer records: split sets that group derived
 * buffers under their source, graphics handle records, and ISP pool allocations. A derived buffer
 * joins its source's set at registration and leaves it when destroyed; the set goes with its last
 * member, while a leaked member holds it in place. Handles are removed by an explicit call. Pool
 * allocations are entered by number and feed the same total as CPU mappings of owned buffers.
 */
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "fake_camera_buffer.h"
#include "fresh_process.h"
#include "monitor_fixture.h"

namespace CambufTest {
namespace {

using HalCamera::BUF_STATE_APVA;
using HalCamera::IBufferHandle;

class MonitorRelationsTest : public MonitorTest {
protected:
    // The parent is set before registration because the monitor picks the split set from it then;
    // without a parent no set is made.
    std::unique_ptr<HalCamera::Buffer> MakeSplit(const std::shared_ptr<FakeCameraBuffer>& parent,
                                                 const std::string& requestor)
    {
        auto buffer = MakeBuffer(requestor);
        buffer->m_parent = parent;
        Monitor().AddMonitorSplitCameraBuffer(*buffer, *buffer, *buffer);
        return buffer;
    }
};

// Adds nothing to the interface; the object serves as the identity by which handle records are
// found.
class FakeHandle : public IBufferHandle {};

TEST_F(MonitorRelationsTest, SplitSetLivesUntilItsLastDerivedBufferLeaves)
{
    auto parent = std::make_shared<FakeCameraBuffer>();
    auto first = MakeSplit(parent, "A");
    auto second = MakeSplit(parent, "B");
    EXPECT_EQ(Monitor().GetRecordCounts().splitSets, 1u);

    first.reset();
    EXPECT_EQ(Monitor().GetRecordCounts().splitSets, 1u);
    second.reset();
    EXPECT_EQ(Monitor().GetRecordCounts().splitSets, 0u);
    EXPECT_FALSE(m_log.Contains("RemoveOneSplitRecord"));
}

TEST_F(MonitorRelationsTest, LeakedSplitBufferStaysInItsSourceSet)
{
    IN_FRESH_PROCESS();
    m_checkRecordsLeft = false;
    auto parent = std::make_shared<FakeCameraBuffer>();
    auto split = MakeSplit(parent, "A");
    split->m_state = BUF_STATE_APVA;
    Monitor().AddMonitorApva(*split);
    // The mapping was not taken back, so the record is kept as leaked and the set keeps its
    // member.
    split.reset();
    EXPECT_EQ(Monitor().GetRecordCounts().splitSets, 1u);
    EXPECT_EQ(Monitor().GetRecordCounts().leaked, 1u);
}

TEST_F(MonitorRelationsTest, SplitWithoutParentAddsNoSetAndReportsOnRemoval)
{
    auto orphan = MakeBuffer("Orphan");
    Monitor().AddMonitorSplitCameraBuffer(*orphan, *orphan, *orphan);
    EXPECT_EQ(Monitor().GetRecordCounts().splitSets, 0u);
    // The record has the split type, so removal looks for a source even though none was given, and
    // logs that.
    orphan.reset();
    EXPECT_EQ(MonitorLines(), std::vector<std::string>{"RemoveOneSplitRecord<383>: [CBA]can't find this buffer in "
                                                       "monitor, requestor(Orphan)"});
}

TEST_F(MonitorRelationsTest, RemovingFromASourceWithoutSetNamesTheSource)
{
    auto parent = std::make_shared<FakeCameraBuffer>();
    parent->requestor = "Source";
    auto buffer = MakeBuffer("Derived");
    // Called directly for a buffer that was never registered: the parent has no set, and the line
    // names the parent, not the derived buffer.
    Monitor().RemoveOneSplitRecord(*buffer, parent);
    EXPECT_EQ(MonitorLines(), std::vector<std::string>{"RemoveOneSplitRecord<389>: [CBA]can't find this buffer in "
                                                       "split record, requestor(Source)"});
    m_log.Clear();
}

TEST_F(MonitorRelationsTest, WholeSplitSetCanBeDropped)
{
    auto parent = std::make_shared<FakeCameraBuffer>();
    auto split = MakeSplit(parent, "A");
    Monitor().RemoveOneSplitSetRecord(parent);
    Monitor().RemoveOneSplitSetRecord(nullptr);
    EXPECT_EQ(Monitor().GetRecordCounts().splitSets, 0u);
    m_log.Clear();
    // The split record outlives its set, so its own removal finds no set and logs the line.
    split.reset();
    EXPECT_TRUE(m_log.Contains("RemoveOneSplitRecord<389>"));
}

// A source's name is a virtual call into code the monitor does not know: read
// under the monitor's locks it would block every other caller meanwhile. This
// one asks the monitor for its counts from another thread while it is read.
class ProbingSource : public FakeCameraBuffer {
public:
    std::string GetRequestorName() const override
    {
        // Asked from another thread so that a held lock shows up as a wait. A local future from
        // std::async would wait in its destructor, inside this call, and a locked monitor would
        // then hang the test.
        m_probe =
            std::async(std::launch::async, [] { return HalCamera::MonitorRegistry::Instance()->GetRecordCounts(); });
        // The wait ends after two seconds, so a locked monitor gives a failed check instead of a
        // hang.
        m_monitorWasFree = m_probe.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        return requestor;
    }

    // Stays false if the name is not read at all, so the test fails then too. Mutable because the
    // name getter is const.
    mutable bool m_monitorWasFree = false;

private:
    // Kept past the call: a probe that is blocked finishes once the locks go.
    mutable std::future<HalCamera::MonitorRecordCounts> m_probe;
};

TEST_F(MonitorRelationsTest, TheSourceNameIsReadWithoutTheMonitorLocked)
{
    auto source = std::make_shared<ProbingSource>();
    source->requestor = "Source";
    auto split = MakeBuffer("Derived");
    split->m_parent = source;
    Monitor().AddMonitorSplitCameraBuffer(*split, *split, *split);
    Monitor().RemoveOneSplitSetRecord(source);  // so that the removal names the source

    split.reset();
    EXPECT_TRUE(source->m_monitorWasFree) << "the name was read with the monitor locked";
    EXPECT_EQ(MonitorLines(), std::vector<std::string>{"RemoveOneSplitRecord<389>: [CBA]can't find this buffer in "
                                                       "split record, requestor(Source)"});
    m_log.Clear();
}

TEST_F(MonitorRelationsTest, GraphicsHandleRecords)
{
    auto source = std::make_shared<FakeCameraBuffer>();
    FakeHandle handle;
    Monitor().AddMonitorGrallocHandle(handle, source, "Hnd");
    EXPECT_EQ(Monitor().GetRecordCounts().handles, 1u);

    // A handle already on record keeps its single entry; the repeated call just logs, with the
    // name it was given.
    Monitor().AddMonitorGrallocHandle(handle, source, "Again");
    EXPECT_EQ(MonitorLines(),
              std::vector<std::string>{"AddMonitorGrallocHandle<131>: [CBA]this handle is already record! "
                                       "requestor(Again)"});
    EXPECT_EQ(Monitor().GetRecordCounts().handles, 1u);

    m_log.Clear();
    Monitor().DelMonitorGrallocHandle(handle, "Hnd");
    EXPECT_EQ(Monitor().GetRecordCounts().handles, 0u);
    Monitor().DelMonitorGrallocHandle(handle, "Hnd");
    EXPECT_EQ(MonitorLines(),
              std::vector<std::string>{"DelMonitorGrallocHandle<279>: [CBA]can't find this handle in monitor, "
                                       "requestor(Hnd)"});
}

TEST_F(MonitorRelationsTest, GraphicsHandleWithoutSourceIsNotRecorded)
{
    FakeHandle handle;
    Monitor().AddMonitorGrallocHandle(handle, nullptr, "Hnd");
    EXPECT_EQ(Monitor().GetRecordCounts().handles, 0u);
    EXPECT_EQ(MonitorLines(),
              std::vector<std::string>{"AddMonitorGrallocHandle<126>: srcCameraBuffer == nullptr is true!"});
}

TEST_F(MonitorRelationsTest, IspPoolAllocationsCountInTheTotal)
{
    // A size of 0 is ignored without a log line.
    Monitor().AddMonitorIspAllocMem(3, 0);
    EXPECT_TRUE(m_log.Lines().empty());
    EXPECT_EQ(Monitor().GetRecordCounts().ispAllocs, 0u);

    Monitor().AddMonitorIspAllocMem(3, 2 * 1024 * 1024);
    // Number 3 is taken, so these 4096 bytes are dropped: the total is 2 MB + 1 MB = 3 MB exactly.
    Monitor().AddMonitorIspAllocMem(3, 4096);
    Monitor().AddMonitorIspAllocMem(4, 1024 * 1024);
    EXPECT_EQ(Monitor().GetTotalAllocSize(), 3u * 1024 * 1024);
    Monitor().DelMonitorIspAlloc(3);
    // The entry is gone after the first call, so this one just logs; taking 2 MB off the remaining
    // 1 MB would go below zero.
    Monitor().DelMonitorIspAlloc(3);
    Monitor().DelMonitorIspAlloc(4);
    EXPECT_EQ(Monitor().GetTotalAllocSize(), 0u);

    // Totals are printed after the change: 2048, then 3072, then 3072 - 2048 = 1024, then 0.
    EXPECT_EQ(MonitorLines(),
              (std::vector<std::string>{
                  "AddMonitorIspAllocMem<335>: [CBA]totalSize(2048Kb), size(2048Kb), requestor(InitShareMemoryPool_3)",
                  "AddMonitorIspAllocMem<330>: [CBA]buffer already in monitor, requestor(InitShareMemoryPool_3)",
                  "AddMonitorIspAllocMem<335>: [CBA]totalSize(3072Kb), size(1024Kb), requestor(InitShareMemoryPool_4)",
                  "DelMonitorIspAlloc<353>: [CBA]totalSize(1024Kb), size(2048Kb), requestor(InitShareMemoryPool_3)",
                  "DelMonitorIspAlloc<345>: [CBA]can't find this buffer in monitor, requestor(InitShareMemoryPool_3)",
                  "DelMonitorIspAlloc<353>: [CBA]totalSize(0Kb), size(1024Kb), requestor(InitShareMemoryPool_4)",
              }));
    auto warnings = m_log.Matching("<330>");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, LOG_WARN);
}

}  // namespace
}  // namespace CambufTest

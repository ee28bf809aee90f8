/*
 * Checks which bytes cache maintenance touches, which road it takes and which requests it refuses.
 * The fixture replaces the line operations with recorders, so user-space maintenance appears as
 * entries in g_lines, while kernel maintenance appears in the simulator's sync counts. A test
 * usually checks both, since work on one road should leave the other unchanged. Recorded lines
 * pile up until cleared, so tests that check several calls clear them in between.
 */
#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

#include "camera_buffer_status.h"
#include "front_door_fixture.h"
#include "memory/cache_line.h"
#include "memory/camera_cache.h"

namespace CambufTest {
namespace {

using HalCamera::CameraBufferOperator;
using HalCamera::ERR_CAMERA_BUFFER_INVALID_OPERATION;
using HalCamera::ERR_CAMERA_BUFFER_INVALID_PARAM;
using HalCamera::OK;
namespace CacheLine = HalCamera::CacheLine;

struct LineRecord {
    uintptr_t line;
    bool invalidates;
};
// Global because the table holds plain function pointers, which cannot carry a fixture pointer.
std::vector<LineRecord> g_lines;

void RecordClean(uintptr_t line)
{
    g_lines.push_back({line, false});
}

void RecordCleanInvalidate(uintptr_t line)
{
    g_lines.push_back({line, true});
}

// The table needs a barrier entry, but with no instruction issued there is nothing to order.
void NoBarrier() {}

const CacheLine::Ops RECORDING_OPS{RecordClean, RecordCleanInvalidate, NoBarrier};

// The line instructions are recorded instead of issued.
class CacheTest : public FrontDoorTest {
protected:
    // The list is emptied before the recorders go in, so each test starts from zero lines.
    void SetUp() override
    {
        FrontDoorTest::SetUp();
        g_lines.clear();
        m_previousOps = CacheLine::InstallOps(&RECORDING_OPS);
    }
    void TearDown() override
    {
        // Puts the earlier table back before the base fixture is torn down, so later tests do not
        // record into this list.
        CacheLine::InstallOps(m_previousOps);
        FrontDoorTest::TearDown();
    }

    // The lines recorded: first, count, and whether every one invalidated.
    static void ExpectLines(const uint8_t* first, uint64_t bytes, bool invalidates)
    {
        // Expects a range that starts on a line boundary and is a whole number of lines long;
        // otherwise the division misses the partial line. A failed assertion leaves only this
        // helper, not the calling test.
        ASSERT_EQ(g_lines.size(), bytes / CacheLine::LINE_SIZE);
        for (size_t i = 0; i < g_lines.size(); ++i) {
            ASSERT_EQ(g_lines[i].line, reinterpret_cast<uintptr_t>(first) + i * CacheLine::LINE_SIZE) << i;
            ASSERT_EQ(g_lines[i].invalidates, invalidates) << i;
        }
    }

    const CacheLine::Ops* m_previousOps = nullptr;
};

TEST_F(CacheTest, ARegionMaintainsItsOwnBytesAndNotItsNeighbours)
{
    BufferRef parent = Rgba(64);  // 16384 bytes
    // The 1 by 1 picture would be just 4 bytes, so the page of lines expected below shows that the
    // region's size, not its picture, sets the range.
    BufferRef region = CameraBufferOperator::SplitCamBuffer(
        parent, {1, 1, FORMAT_RGBA_8888, USAGE_CPU, 0, 2 * PAGE, PAGE, 0}, "Region");
    BufferRef inner =
        CameraBufferOperator::SplitCamBuffer(region, {1, 1, FORMAT_RGBA_8888, USAGE_CPU, 0, 1024, 1024, 0}, "Inner");
    ASSERT_NE(inner, nullptr);
    uint8_t* parentBytes = Bytes(parent);

    ASSERT_EQ(region->CacheInvalidate(), OK);
    ExpectLines(parentBytes + 2 * PAGE, PAGE, true);
    g_lines.clear();
    // 256 bytes are 4 lines of 64, starting 128 bytes into the region and not into the parent.
    ASSERT_EQ(region->CacheCleanLocal(128, 256), OK);
    ExpectLines(parentBytes + 2 * PAGE + 128, 256, false);
    g_lines.clear();
    ASSERT_EQ(inner->CacheClean(), OK);
    // The inner region lies 1024 bytes into a region that lies two pages into the parent, so both
    // offsets count.
    ExpectLines(parentBytes + 2 * PAGE + 1024, 1024, false);
}

TEST_F(CacheTest, APackedBufferWithAnOffsetMaintainsItsOwnBytes)
{
    BufferRef source = Rgba(64);
    BufferRef packed = CameraBufferOperator::PackCamBuffer(Description::Of(source, PAGE, PAGE), "Packed");
    auto* first = static_cast<uint8_t*>(packed->GetApva());
    ASSERT_NE(first, nullptr);
    // Written through the source and read through the packed buffer, which proves that its pointer
    // already includes the offset and must not have it added again.
    Bytes(source)[PAGE] = 0x5A;
    EXPECT_EQ(first[0], 0x5A);
    uint64_t syncs = Sim().SyncCount(packed->GetSharedFd());
    ASSERT_EQ(packed->CacheInvalidate(), OK);
    ExpectLines(first, PAGE, true);
    // An unchanged count shows that the page was maintained line by line and not also handed to
    // the kernel.
    EXPECT_EQ(Sim().SyncCount(packed->GetSharedFd()), syncs);
}

struct RangeCase {
    const char* name;
    uint64_t offset;
    uint64_t size;
    int32_t status;
};

TEST_F(CacheTest, RangesOutsideTheBufferAreRefusedBeforeAnyMaintenance)
{
    BufferRef buffer = Rgba(64);
    const uint64_t total = buffer->GetSize();
    // The last case adds up to 7 once the sum wraps, so a check on the plain sum alone would take
    // it for a range inside the buffer. The 0x20000000 cases sit exactly on the limit, which is
    // itself refused.
    const RangeCase cases[] = {
        {"whole buffer", 0, total, OK},
        {"ends at the last byte", total - 64, 64, OK},
        {"one byte past the end", 1, total, ERR_CAMERA_BUFFER_INVALID_PARAM},
        {"offset at the local limit", 0x20000000, 0, ERR_CAMERA_BUFFER_INVALID_PARAM},
        {"size at the local limit", 0, 0x20000000, ERR_CAMERA_BUFFER_INVALID_PARAM},
        {"sum wraps 64 bits", UINT64_MAX - 8, 16, ERR_CAMERA_BUFFER_INVALID_PARAM},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        // Emptied per case, because the accepted cases do record lines and the refused ones must
        // record none.
        g_lines.clear();
        EXPECT_EQ(buffer->CacheCleanLocal(c.offset, c.size), c.status);
        EXPECT_EQ(buffer->CacheInvalidateLocal(c.offset, c.size), c.status);
        if (c.status != OK) {
            EXPECT_TRUE(m_log.Contains("CacheCleanLocal<270>: [CBA]invalid input for clean local cache!"));
            EXPECT_TRUE(m_log.Contains("CacheInvalidateLocal<258>: [CBA]invalid input for flush local cache!"));
            EXPECT_TRUE(g_lines.empty());
        }
    }
}

TEST_F(CacheTest, FiveMebibytesAndMoreGoToTheKernel)
{
    // 1280 * 1024 * 4 is 5242880 bytes, exactly the limit, so this buffer tests the boundary
    // itself.
    BufferRef big = CameraBufferOperator::AllocCamBuffer(1280, 1024, FORMAT_RGBA_8888, USAGE_CPU, "Big");  // 5 MiB
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(big->GetSize(), HalCamera::CameraCache::DIRECT_MAINTENANCE_LIMIT);
    int32_t fd = big->GetSharedFd();
    uint64_t syncs = Sim().SyncCount(fd);
    ASSERT_EQ(big->CacheInvalidate(), OK);
    EXPECT_EQ(Sim().SyncCount(fd), syncs + 1);
    EXPECT_TRUE(g_lines.empty());

    ASSERT_EQ(big->CacheCleanLocal(0, HalCamera::CameraCache::DIRECT_MAINTENANCE_LIMIT), OK);
    EXPECT_EQ(Sim().LocalSyncCount(fd), 1u);
    // One byte below the limit stays in user space: the local sync count does not move, and the
    // last, partly covered line is still maintained, which gives 81920 lines.
    ASSERT_EQ(big->CacheCleanLocal(0, HalCamera::CameraCache::DIRECT_MAINTENANCE_LIMIT - 1), OK);
    EXPECT_EQ(Sim().LocalSyncCount(fd), 1u);
    EXPECT_EQ(g_lines.size(), HalCamera::CameraCache::DIRECT_MAINTENANCE_LIMIT / CacheLine::LINE_SIZE);

    // The range has to reach the limit for this failure to matter, since a shorter one would never
    // send the kernel request.
    Sim().FailNextRequest(DevSim::Request::kSyncLocalCache, EINVAL);
    EXPECT_EQ(big->CacheInvalidateLocal(0, HalCamera::CameraCache::DIRECT_MAINTENANCE_LIMIT),
              ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_TRUE(m_log.Contains("SyncLocalCache<179>: [CBA]sync local cache failed!"));
}

TEST_F(CacheTest, ABufferWithoutACpuViewRefusesRangesAndSyncsWholeInTheKernel)
{
    BufferRef secure = Rgba(64, USAGE_SECURE | USAGE_CPU, "Secure");
    ASSERT_NE(secure, nullptr);
    EXPECT_EQ(secure->CacheInvalidateLocal(0, 64), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    // The same missing CPU view is logged at debug level for an invalidate but at error level for
    // a clean, so the two levels are checked separately.
    auto debug = m_log.Matching("CacheInvalidateLocal<125>: buffer.GetApva() == nullptr is true!");
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0].level, LOG_DEBUG);
    EXPECT_EQ(secure->CacheCleanLocal(0, 64), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    auto error = m_log.Matching(
        "CacheCleanLocal<146>: buffer.GetApva() == nullptr is true, return "
        "ERR_CAMERA_BUFFER_INVALID_OPERATION!");
    ASSERT_EQ(error.size(), 1u);
    EXPECT_EQ(error[0].level, LOG_ERROR);
    uint64_t syncs = Sim().SyncCount(secure->GetSharedFd());
    // Whole-buffer maintenance needs no CPU address: it falls back to one kernel sync and succeeds
    // where the range calls were refused.
    EXPECT_EQ(secure->CacheInvalidate(), OK);
    EXPECT_EQ(Sim().SyncCount(secure->GetSharedFd()), syncs + 1);
}

TEST_F(CacheTest, UsagesThatNeedNoMaintenanceAreRefusedQuietly)
{
    BufferRef deviceOnly = Rgba(64, 0, "DeviceOnly");
    EXPECT_EQ(deviceOnly->CacheInvalidate(), ERR_CAMERA_BUFFER_INVALID_PARAM);
    EXPECT_EQ(deviceOnly->CacheClean(), ERR_CAMERA_BUFFER_INVALID_PARAM);
    EXPECT_EQ(deviceOnly->CacheCleanLocal(0, 64), ERR_CAMERA_BUFFER_INVALID_PARAM);
    // Bit 38 turns off cleaning only; invalidating the same buffer still works and records lines.
    BufferRef noClean = Rgba(64, USAGE_CPU | (1ULL << 38), "NoClean");
    EXPECT_EQ(noClean->CacheClean(), ERR_CAMERA_BUFFER_INVALID_PARAM);
    EXPECT_EQ(noClean->CacheInvalidate(), OK);
    EXPECT_TRUE(g_lines.size() > 0);
    // Refusals by usage are expected in normal running, so neither cache nor buffer code may log
    // them as errors.
    for (const HiLogHost::CapturedLine& line : m_log.Lines()) {
        if (line.tag == "CameraBuffer-Cache" || line.tag == "CameraBuffer") {
            EXPECT_NE(line.level, LOG_ERROR) << line.text;
        }
    }
}

TEST_F(CacheTest, SystemCacheWakeUpAndSize)
{
    BufferRef buffer = Rgba(64, USAGE_CPU | (1ULL << 34));
    ASSERT_EQ(buffer->WakeUpSysCache(3), OK);
    DevSim::SysCacheWakeUp wakeUp = Sim().LastWakeUp();
    EXPECT_TRUE(wakeUp.valid);
    EXPECT_EQ(wakeUp.priority, 3u);
    Sim().FailNextRequest(DevSim::Request::kWakeUpSysCache, EINVAL);
    // The wake-up that just succeeded now fails in the driver, and the caller gets an error status
    // plus a log line.
    EXPECT_EQ(buffer->WakeUpSysCache(3), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_TRUE(m_log.Contains("notifyType(11)"));

    Sim().SetSysCacheSize(0x180000);
    EXPECT_EQ(HalCamera::CameraCache::GetSysCacheAvailableSize(), 0x180000u);
    Sim().FailNextRequest(DevSim::Request::kGetSysCacheSize, EINVAL);
    // The size query has no status to return, so a failed request is reported as 0 and not as the
    // 0x180000 read before.
    EXPECT_EQ(HalCamera::CameraCache::GetSysCacheAvailableSize(), 0u);
    EXPECT_TRUE(m_log.Contains("notifyType(10)"));
}

}  // namespace
}  // namespace CambufTest

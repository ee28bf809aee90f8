/*
 * Reads the buffer monitor's live record counts in one call and turns them into a total or into
 * five gtest checks against zero.
 */
#include "monitor_check.h"

#include <gtest/gtest.h>

namespace CambufTest {

HalCamera::MonitorLiveRecords MonitorRecords()
{
    return HalCamera::CameraBufferMonitorApi::GetLiveRecords();
}

size_t LiveMonitorRecordCount()
{
    return MonitorRecords().Total();
}

void ExpectNoMonitorRecords()
{
    HalCamera::MonitorLiveRecords counts = MonitorRecords();
    // EXPECT, not ASSERT, so one run reports every kind of record left.
    EXPECT_EQ(counts.buffers, 0u) << "buffer records left in the monitor";
    EXPECT_EQ(counts.leaked, 0u) << "leaked buffer records in the monitor";
    EXPECT_EQ(counts.splitSets, 0u) << "split sets left in the monitor";
    EXPECT_EQ(counts.handles, 0u) << "graphics-handle records left in the monitor";
    EXPECT_EQ(counts.ispAllocs, 0u) << "ISP pool records left in the monitor";
}

}  // namespace CambufTest

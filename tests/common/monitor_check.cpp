#include "monitor_check.h"

#include <gtest/gtest.h>

#include "monitor/monitor_registry.h"

namespace CambufTest {

HalCamera::MonitorRecordCounts MonitorRecords()
{
    return HalCamera::MonitorRegistry::Instance()->GetRecordCounts();
}

size_t LiveMonitorRecordCount()
{
    HalCamera::MonitorRecordCounts counts = MonitorRecords();
    return counts.buffers + counts.leaked + counts.splitSets + counts.handles + counts.ispAllocs;
}

void ExpectNoMonitorRecords()
{
    HalCamera::MonitorRecordCounts counts = MonitorRecords();
    EXPECT_EQ(counts.buffers, 0u) << "buffer records left in the monitor";
    EXPECT_EQ(counts.leaked, 0u) << "leaked buffer records in the monitor";
    EXPECT_EQ(counts.splitSets, 0u) << "split sets left in the monitor";
    EXPECT_EQ(counts.handles, 0u) << "graphics-handle records left in the monitor";
    EXPECT_EQ(counts.ispAllocs, 0u) << "ISP pool records left in the monitor";
}

}  // namespace CambufTest

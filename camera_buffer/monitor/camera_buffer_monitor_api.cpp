/*
 * Forwards dump, total and count requests to the one CameraBufferMonitor and keeps no state here.
 */
#include "camera_buffer_monitor_api.h"

#include "monitor/camera_buffer_monitor.h"

namespace HalCamera {

void CameraBufferMonitorApi::DumpMonitorLog()
{
    CameraBufferMonitor::Instance()->DumpMonitorLog();
}

void CameraBufferMonitorApi::DumpMonitorSimplifyLog()
{
    CameraBufferMonitor::Instance()->DumpMonitorSimplifyLog();
}

uint64_t CameraBufferMonitorApi::GetTotalAllocSize()
{
    return CameraBufferMonitor::Instance()->GetTotalAllocSize();
}

MonitorLiveRecords CameraBufferMonitorApi::GetLiveRecords()
{
    // The internal counts are copied field by field into the public struct, so a count added to
    // MonitorRecordCounts needs its own line here before callers can see it.
    MonitorRecordCounts counts = CameraBufferMonitor::Instance()->GetRecordCounts();
    MonitorLiveRecords records;
    records.buffers = counts.buffers;
    records.leaked = counts.leaked;
    records.splitSets = counts.splitSets;
    records.handles = counts.handles;
    records.ispAllocs = counts.ispAllocs;
    return records;
}

}  // namespace HalCamera

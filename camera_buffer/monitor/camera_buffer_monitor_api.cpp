#include "camera_buffer_monitor_api.h"

#include "monitor/monitor_registry.h"

namespace HalCamera {

void CameraBufferMonitorApi::DumpMonitorLog()
{
    MonitorRegistry::Instance()->DumpMonitorLog();
}

void CameraBufferMonitorApi::DumpMonitorSimplifyLog()
{
    MonitorRegistry::Instance()->DumpMonitorSimplifyLog();
}

uint64_t CameraBufferMonitorApi::GetTotalAllocSize()
{
    return MonitorRegistry::Instance()->GetTotalAllocSize();
}

MonitorLiveRecords CameraBufferMonitorApi::GetLiveRecords()
{
    MonitorRecordCounts counts = MonitorRegistry::Instance()->GetRecordCounts();
    MonitorLiveRecords records;
    records.buffers = counts.buffers;
    records.leaked = counts.leaked;
    records.splitSets = counts.splitSets;
    records.handles = counts.handles;
    records.ispAllocs = counts.ispAllocs;
    return records;
}

}  // namespace HalCamera

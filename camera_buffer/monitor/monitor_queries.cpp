// Copies of the monitor's records for the host and its tests.
#include "monitor/camera_buffer_monitor.h"

namespace HalCamera {

std::optional<MonitorBufferInfo> CameraBufferMonitor::FindBufferRecord(const Buffer& buffer) const
{
    std::lock_guard<FfrtMutex> lock(m_bufferMutex);
    auto it = m_bufferInfoMap.find(&buffer);
    if (it == m_bufferInfoMap.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<MonitorBufferInfo> CameraBufferMonitor::GetLeakedRecords() const
{
    std::lock_guard<FfrtMutex> lock(m_bufferMutex);
    std::vector<MonitorBufferInfo> records;
    for (const auto& entry : m_leakedRecords) {
        records.push_back(entry.second);
    }
    return records;
}

std::vector<std::string> CameraBufferMonitor::GetTimeoutRecords() const
{
    std::lock_guard<FfrtMutex> lock(m_timeoutMutex);
    return {m_timeoutRecords.begin(), m_timeoutRecords.end()};
}

MonitorRecordCounts CameraBufferMonitor::GetRecordCounts() const
{
    MonitorRecordCounts counts;
    {
        std::lock_guard<FfrtMutex> lock(m_bufferMutex);
        counts.buffers = m_bufferInfoMap.size();
        counts.leaked = m_leakedRecords.size();
    }
    {
        std::lock_guard<FfrtMutex> lock(m_splitMutex);
        counts.splitSets = m_splitRecordMap.size();
    }
    {
        std::lock_guard<FfrtMutex> lock(m_grallocMutex);
        counts.handles = m_grallocHandleMap.size();
    }
    std::lock_guard<FfrtMutex> lock(m_ispMutex);
    counts.ispAllocs = m_ispAllocMap.size();
    return counts;
}

}  // namespace HalCamera

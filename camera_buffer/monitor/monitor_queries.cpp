// Copies of the monitor's records for the host and its tests.
#include "monitor/monitor_registry.h"

#include "buffer.h"

namespace HalCamera {

std::optional<MonitorBufferInfo> MonitorRegistry::FindBufferRecord(const Buffer& buffer) const
{
    const BufferRecordShards::Shard& shard = m_bufferRecords.Of(buffer.m_recordShard);
    std::lock_guard<ShardMutex> lock(shard.mutex);
    auto it = shard.records.find(&buffer);
    if (it == shard.records.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<MonitorBufferInfo> MonitorRegistry::GetLeakedRecords() const
{
    BufferRecordShards::AllLocked lock(m_bufferRecords);
    std::vector<MonitorBufferInfo> records;
    m_bufferRecords.ForEachShard([&records](const BufferRecordShards::Shard& shard) {
        for (const auto& entry : shard.leaked) {
            records.push_back(entry.second);
        }
    });
    return records;
}

std::vector<std::string> MonitorRegistry::GetTimeoutRecords() const
{
    std::lock_guard<FfrtMutex> lock(m_timeoutMutex);
    return {m_timeoutRecords.begin(), m_timeoutRecords.end()};
}

MonitorRecordCounts MonitorRegistry::GetRecordCounts() const
{
    MonitorRecordCounts counts;
    {
        BufferRecordShards::AllLocked lock(m_bufferRecords);
        m_bufferRecords.ForEachShard([&counts](const BufferRecordShards::Shard& shard) {
            counts.buffers += shard.records.size();
            counts.leaked += shard.leaked.size();
        });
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

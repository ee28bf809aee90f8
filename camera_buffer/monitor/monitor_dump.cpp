// The monitor's log dumps.
#include <ctime>

#include "data_table_monitor.h"
#include "log/hal_log.h"
#include "monitor/monitor_registry.h"
#include "monitor/wall_clock.h"

HAL_LOG_TAG("CameraBufferMonitor");

namespace HalCamera {
namespace {
// Dump rows show only the low 24 bits of an address.
constexpr uint64_t ADDRESS_DUMP_MASK = 0xFFFFFF;

// 0x7F12345678 is shown as 0x345678. Different objects can share these low bits, so a printed
// value is a hint and not a unique key.
uint64_t DumpAddress(const void* address)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)) & ADDRESS_DUMP_MASK;
}
}  // namespace

void MonitorRegistry::DumpMonitorLog()
{
    DumpMonitorSimplifyLog();
    DumpCameraBufferLog();
    DumpGrallocHndLog();
    DumpTimeOutRec();
}

void MonitorRegistry::DumpMonitorSimplifyLog()
{
    DumpMemInfoLog();
    DataTableMonitor::Instance()->DumpDataTableInfoLog();
}

void MonitorRegistry::DumpMemInfoLog() const
{
    BufferRecordShards::AllLocked lock(m_bufferRecords);
    CAM_LOGI("DumpMemInfoLog<459>: [%{public}s]Start dump allocated buffers:", LOG_MODULE_CBA);
    CAM_LOGI("DumpMemInfoLog<460>: [%{public}s]| count |     size     | fmt | requestor", LOG_MODULE_CBA);
    auto groups = GroupAllInfos<GroupKey>([](const MonitorBufferInfo& info) {
        return GroupKey(info.size, info.format, info.requestor, info.sourceBufferType);
    });
    for (const auto& [key, count] : groups) {
        const auto& [size, format, requestor, sourceType] = key;
        if (sourceType != SOURCE_OWN_BUF) {
            continue;
        }
        CAM_LOGI("DumpMemInfoLog<475>: [%{public}s]| %{public}5u |  %{public}8zuKb  | %{public}3u | %{public}s",
                 LOG_MODULE_CBA, count, static_cast<size_t>(size >> m_kbShift), format, requestor.c_str());
    }
    DumpIspKernelMemInfoLog();
    CAM_LOGI("DumpMemInfoLog<479>: [%{public}s]Total allocated (estimate): %{public}luKb", LOG_MODULE_CBA,
             m_totalAllocSize.load() >> m_kbShift);
}

void MonitorRegistry::DumpIspKernelMemInfoLog() const
{
    std::lock_guard<FfrtMutex> lock(m_ispMutex);
    CAM_LOGI("DumpIspKernelMemInfoLog<485>: [%{public}s]Start dump allocated ispKernel buffers:", LOG_MODULE_CBA);
    CAM_LOGI("DumpIspKernelMemInfoLog<486>: [%{public}s]|     size     | requestor", LOG_MODULE_CBA);
    for (const auto& [poolIndex, size] : m_ispAllocMap) {
        std::string requestor = "InitShareMemoryPool_" + std::to_string(poolIndex);
        CAM_LOGI("DumpIspKernelMemInfoLog<489>: [%{public}s]|%{public}luKb | %{public}s", LOG_MODULE_CBA,
                 size >> m_kbShift, requestor.c_str());
    }
}

void MonitorRegistry::DumpCameraBufferLog()
{
    BufferRecordShards::AllLocked lock(m_bufferRecords);
    CAM_LOGI("DumpCameraBufferLog<497>: [%{public}s]Start dump Camera buffer:", LOG_MODULE_CBA);
    CAM_LOGI(
        "DumpCameraBufferLog<499>: [%{public}s]|     size     |leak|exitTime|elapsedAllocFd|elapsedMapApva|"
        "elapsedMapIova| sourceBufferType |   buffer   |requestor",
        LOG_MODULE_CBA);
    time_t now = WallClockSeconds();
    size_t count = 0;
    // Live records first, then the leaked ones, each in shard order.
    m_bufferRecords.ForEachShard([&](BufferRecordShards::Shard& shard) {
        for (auto& [buffer, info] : shard.records) {
            info.dumpTime = now;
            DumpCameraBufferRow(buffer, info);
        }
        count += shard.records.size();
    });
    m_bufferRecords.ForEachShard([&](BufferRecordShards::Shard& shard) {
        for (auto& [buffer, info] : shard.leaked) {
            info.dumpTime = now;
            DumpCameraBufferRow(buffer, info);
        }
        count += shard.leaked.size();
    });
    CAM_LOGI("DumpCameraBufferLog<512>: [%{public}s]Total used cameraHnd num: %{public}u", LOG_MODULE_CBA,
             static_cast<uint32_t>(count));
}

void MonitorRegistry::DumpCameraBufferRow(const Buffer* buffer, const MonitorBufferInfo& info) const
{
    CAM_LOGI(
        "DumpCameraBufferLog<509>: [%{public}s]|  %{public}8uKb  |  %{public}u | %{public}5us |  %{public}8uus  "
        "|  %{public}8uus  |  %{public}8uus  | %{public}-16s | %{public}#10lx |%{public}s",
        LOG_MODULE_CBA, static_cast<uint32_t>(info.size >> m_kbShift), static_cast<uint32_t>(info.leak),
        AgeSeconds(info.dumpTime, info.createTime), info.elapsedAllocFd, info.elapsedMapApva, info.elapsedMapIova,
        info.sourceBufferType.c_str(), DumpAddress(buffer), info.requestor.c_str());
}

void MonitorRegistry::DumpGrallocHndLog()
{
    std::lock_guard<FfrtMutex> lock(m_grallocMutex);
    CAM_LOGI("DumpGrallocHndLog<519>: [%{public}s]Start dump Gralloc handle:", LOG_MODULE_CBA);
    CAM_LOGI(
        "DumpGrallocHndLog<520>: [%{public}s]    handle | srcCameraBuffer | exitTime | sourceHandleType | "
        "requestor",
        LOG_MODULE_CBA);
    for (const auto& [handle, info] : m_grallocHandleMap) {
        time_t now = WallClockSeconds();
        CAM_LOGI(
            "DumpGrallocHndLog<525>: [%{public}s] %{public}#9lx | %{public}#15lx | %{public}7us | "
            "%{public}-16s | %{public}s",
            LOG_MODULE_CBA, DumpAddress(handle), DumpAddress(info.srcCameraBuffer), AgeSeconds(now, info.createTime),
            info.sourceHandleType.c_str(), info.requestor.c_str());
    }
    CAM_LOGI("DumpGrallocHndLog<528>: [%{public}s]Total used grallocHnd num: %{public}zu", LOG_MODULE_CBA,
             m_grallocHandleMap.size());
}

void MonitorRegistry::DumpTimeOutRec() const
{
    std::lock_guard<FfrtMutex> lock(m_timeoutMutex);
    CAM_LOGI("DumpTimeOutRec<578>: [%{public}s]Start Dump Kernel TIMEOUT Record:", LOG_MODULE_CBA);
    for (const std::string& text : m_timeoutRecords) {
        CAM_LOGE("DumpTimeOutRec<580>: [%{public}s]%{public}s", LOG_MODULE_CBA, text.c_str());
    }
    CAM_LOGI("DumpTimeOutRec<582>: [%{public}s]Kernel Timeout Record Count: %{public}u", LOG_MODULE_CBA,
             static_cast<uint32_t>(m_timeoutRecords.size()));
}

}  // namespace HalCamera

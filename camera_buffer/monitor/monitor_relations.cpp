// Split sets, graphics-handle records and ISP pool allocations.
#include "buffer.h"
#include "log/hal_log.h"
#include "monitor/monitor_registry.h"
#include "monitor/saturating_total.h"
#include "monitor/wall_clock.h"

HAL_LOG_TAG("CameraBufferMonitor");

namespace HalCamera {
namespace {
std::string IspRequestor(uint32_t poolIndex)
{
    // Pool 3 gives "InitShareMemoryPool_3"; the text is used in log lines only, as the map is
    // keyed by the number.
    return "InitShareMemoryPool_" + std::to_string(poolIndex);
}
}  // namespace

void MonitorRegistry::RemoveOneSplitSetRecord(const std::shared_ptr<ICameraBuffer>& source)
{
    std::lock_guard<FfrtMutex> lock(m_splitMutex);
    if (source != nullptr) {
        m_splitRecordMap.erase(source.get());
    }
}

std::string MonitorRegistry::SourceRequestor(const std::shared_ptr<ICameraBuffer>& source)
{
    return source == nullptr ? std::string() : source->GetRequestorName();
}

void MonitorRegistry::RemoveOneSplitRecord(const Buffer& buffer, const std::shared_ptr<ICameraBuffer>& source)
{
    RemoveSplitRecord(buffer, source.get(), SourceRequestor(source));
}

void MonitorRegistry::RemoveSplitRecord(const Buffer& buffer, const ICameraBuffer* source,
                                        const std::string& sourceRequestor)
{
    std::lock_guard<FfrtMutex> lock(m_splitMutex);
    if (source == nullptr) {
        CAM_LOGE("RemoveOneSplitRecord<383>: [%{public}s]can't find this buffer in monitor, requestor(%{public}s)",
                 LOG_MODULE_CBA, buffer.m_requestor.c_str());
        return;
    }
    auto it = m_splitRecordMap.find(source);
    if (it == m_splitRecordMap.end()) {
        CAM_LOGE(
            "RemoveOneSplitRecord<389>: [%{public}s]can't find this buffer in split record, "
            "requestor(%{public}s)",
            LOG_MODULE_CBA, sourceRequestor.c_str());
        return;
    }
    it->second.erase(&buffer);
    if (it->second.empty()) {
        m_splitRecordMap.erase(it);
    }
}

void MonitorRegistry::AddMonitorGrallocHandle(const IBufferHandle& handle,
                                              std::shared_ptr<ICameraBuffer> srcCameraBuffer, std::string requestor)
{
    CAM_CHECK_RETURN("AddMonitorGrallocHandle<126>", srcCameraBuffer == nullptr);
    std::lock_guard<FfrtMutex> lock(m_grallocMutex);
    if (m_grallocHandleMap.count(&handle) != 0) {
        CAM_LOGE("AddMonitorGrallocHandle<131>: [%{public}s]this handle is already record! requestor(%{public}s)",
                 LOG_MODULE_CBA, requestor.c_str());
        return;
    }
    m_grallocHandleMap.emplace(&handle, GrallocHandleInfo{srcCameraBuffer.get(), SOURCE_CLONE_CAMERA_BUF,
                                                          std::move(requestor), WallClockSeconds(), 0});
}

void MonitorRegistry::DelMonitorGrallocHandle(const IBufferHandle& handle, std::string requestor)
{
    std::lock_guard<FfrtMutex> lock(m_grallocMutex);
    if (m_grallocHandleMap.erase(&handle) == 0) {
        CAM_LOGE("DelMonitorGrallocHandle<279>: [%{public}s]can't find this handle in monitor, requestor(%{public}s)",
                 LOG_MODULE_CBA, requestor.c_str());
    }
}

void MonitorRegistry::AddMonitorIspAllocMem(uint32_t poolIndex, uint64_t size)
{
    if (size == 0) {
        return;
    }
    std::string requestor = IspRequestor(poolIndex);
    std::lock_guard<FfrtMutex> lock(m_ispMutex);
    if (m_ispAllocMap.count(poolIndex) != 0) {
        CAM_LOGW("AddMonitorIspAllocMem<330>: [%{public}s]buffer already in monitor, requestor(%{public}s)",
                 LOG_MODULE_CBA, requestor.c_str());
        return;
    }
    uint64_t total = m_totalAllocSize.fetch_add(size) + size;
    CAM_LOGI(
        "AddMonitorIspAllocMem<335>: [%{public}s]totalSize(%{public}luKb), size(%{public}luKb), "
        "requestor(%{public}s)",
        LOG_MODULE_CBA, total >> m_kbShift, size >> m_kbShift, requestor.c_str());
    m_ispAllocMap.emplace(poolIndex, size);
}

void MonitorRegistry::DelMonitorIspAlloc(uint32_t poolIndex)
{
    std::string requestor = IspRequestor(poolIndex);
    std::lock_guard<FfrtMutex> lock(m_ispMutex);
    auto it = m_ispAllocMap.find(poolIndex);
    if (it == m_ispAllocMap.end()) {
        CAM_LOGW("DelMonitorIspAlloc<345>: [%{public}s]can't find this buffer in monitor, requestor(%{public}s)",
                 LOG_MODULE_CBA, requestor.c_str());
        return;
    }
    uint64_t size = it->second;
    uint64_t total = SubtractIfCovered(m_totalAllocSize, size);
    CAM_LOGI(
        "DelMonitorIspAlloc<353>: [%{public}s]totalSize(%{public}luKb), size(%{public}luKb), "
        "requestor(%{public}s)",
        LOG_MODULE_CBA, total >> m_kbShift, size >> m_kbShift, requestor.c_str());
    m_ispAllocMap.erase(it);
}

}  // namespace HalCamera

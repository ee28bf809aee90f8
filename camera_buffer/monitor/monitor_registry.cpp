#include "monitor/monitor_registry.h"

#include "buffer.h"
#include "log/hal_log.h"
#include "log/os_property.h"
#include "monitor/record_lookup.h"
#include "monitor/saturating_total.h"
#include "monitor/wall_clock.h"

HAL_LOG_TAG("CameraBufferMonitor");

namespace HalCamera {
namespace {
constexpr uint32_t CMA_TAG_BIT = 37;
}  // namespace

MonitorRegistry* MonitorRegistry::Instance()
{
    // Never destroyed: buffers held by other singletons die after static destruction begins.
    static MonitorRegistry* instance = new MonitorRegistry();
    return instance;
}

MonitorRegistry::MonitorRegistry()
    : m_backtraceEnabled(Os::Property::GetParameterBool("vendor.camera.buffer.backtrace", 0) != 0)
{
}

MonitorBufferInfo* MonitorRegistry::FindLocked(BufferRecordShards::Shard& shard, const Buffer& buffer)
{
    auto it = shard.records.find(&buffer);
    return it == shard.records.end() ? nullptr : &it->second;
}

bool MonitorRegistry::IsAlreadyRecord(const Buffer& buffer)
{
    BufferRecordShards::Shard& shard = m_bufferRecords.Of(buffer.m_recordShard);
    std::lock_guard<ShardMutex> lock(shard.mutex);
    if (FindLocked(shard, buffer) == nullptr) {
        return false;
    }
    LogAlreadyRecorded(buffer);
    return true;
}

void MonitorRegistry::LogAlreadyRecorded(const Buffer& buffer)
{
    CAM_LOGV("IsAlreadyRecord<59>: [%{public}s]this buffer is already record! requestor(%{public}s)", LOG_MODULE_CBA,
             buffer.m_requestor.c_str());
}

MonitorBufferInfo MonitorRegistry::MakeBufferInfo(const Buffer& buffer, const ImageProperty& property,
                                                  const Usage& usage, const char* sourceBufferType)
{
    MonitorBufferInfo info;
    info.srcCameraBuffer = buffer.m_parent.get();
    info.sourceBufferType = sourceBufferType;
    info.requestor = buffer.m_requestor;
    info.width = property.width;
    info.height = property.height;
    info.stride = property.stride;
    info.format = property.format;
    info.usage = usage.GetUsage();
    info.fd = buffer.m_sharedFd;
    {
        std::lock_guard<FfrtMutex> iovaLock(buffer.m_mutex);
        if (!buffer.m_iovaMap.empty()) {
            info.iovaMap = buffer.m_iovaMap;
        }
    }
    info.apva = reinterpret_cast<uintptr_t>(buffer.m_apva);
    info.phyAddr = buffer.m_phyAddr;
    info.size = buffer.size;
    info.offset = buffer.m_offset;
    info.createTime = WallClockSeconds();
    return info;
}

// The record is built before the shard's lock is taken: a buffer's birth
// holds it only for the insert.
void MonitorRegistry::AddMonitorBufferInfo(const Buffer& buffer, const ImageProperty& property, const Usage& usage,
                                           const char* sourceBufferType)
{
    if (m_backtraceEnabled) {
        // The trigger runs only for a buffer not yet recorded, outside the lock.
        if (IsAlreadyRecord(buffer)) {
            return;
        }
        RunBacktraceTrigger(buffer);
    }
    MonitorBufferInfo info = MakeBufferInfo(buffer, property, usage, sourceBufferType);
    BufferRecordShards::Shard& shard = m_bufferRecords.Of(buffer.m_recordShard);
    std::lock_guard<ShardMutex> lock(shard.mutex);
    if (!shard.records.try_emplace(&buffer, std::move(info)).second) {
        LogAlreadyRecorded(buffer);
    }
}

void MonitorRegistry::AddMonitorCameraBuffer(const Buffer& buffer, const ImageProperty& property, const Usage& usage)
{
    AddMonitorBufferInfo(buffer, property, usage, SOURCE_OWN_BUF);
}

void MonitorRegistry::AddMonitorImportCameraBuffer(const Buffer& buffer, const ImageProperty& property,
                                                   const Usage& usage)
{
    AddMonitorBufferInfo(buffer, property, usage, SOURCE_CLONE_GRALLOC_HND);
}

void MonitorRegistry::AddMonitorSplitCameraBuffer(const Buffer& buffer, const ImageProperty& property,
                                                  const Usage& usage)
{
    AddMonitorBufferInfo(buffer, property, usage, SOURCE_CLONE_CAMERA_BUF);
    std::lock_guard<FfrtMutex> lock(m_splitMutex);
    if (buffer.m_parent != nullptr) {
        m_splitRecordMap[buffer.m_parent.get()].insert(&buffer);
    }
}

void MonitorRegistry::AddMonitorMemoryPoolCameraBuffer(const Buffer& buffer, const ImageProperty& property,
                                                       const Usage& usage)
{
    AddMonitorBufferInfo(buffer, property, usage, SOURCE_MEMORY_POOL_BUF);
}

void MonitorRegistry::AddMonitorOwnAllocBufferImageAttr(const Buffer& buffer, const ImageProperty& property)
{
    MONITOR_FIND_RECORD(info, buffer, CAM_LOGW, "AddMonitorOwnAllocBufferImageAttr<172>");
    info->size = buffer.size;
    info->stride = property.stride;
}

void MonitorRegistry::AddMonitorFd(const Buffer& buffer)
{
    MONITOR_FIND_RECORD(info, buffer, CAM_LOGE, "AddMonitorFd<188>");
    info->fd = buffer.m_sharedFd;
    if ((buffer.m_state & (BUF_STATE_HEAP_FD | BUF_STATE_PACKED_FD)) != 0) {
        info->productFd = true;
    }
}

void MonitorRegistry::AddMonitorApva(const Buffer& buffer)
{
    MONITOR_FIND_RECORD(info, buffer, CAM_LOGE, "AddMonitorApva<213>");
    info->apva = reinterpret_cast<uintptr_t>(buffer.m_apva);
    if ((buffer.m_state & BUF_STATE_APVA) != 0) {
        info->productApva = true;
    }
    if ((buffer.m_state & BUF_STATE_OWN_ALLOC) == 0) {
        return;
    }
    if (info->apvaCountedSize != 0) {
        CAM_LOGW("AddMonitorApva<207>: [%{public}s]apva already counted, size(%{public}luKb), requestor(%{public}s)",
                 LOG_MODULE_CBA, info->apvaCountedSize >> m_kbShift, info->requestor.c_str());
        return;
    }
    info->apvaCountedSize = info->size;
    uint64_t total = m_totalAllocSize.fetch_add(info->size) + info->size;
    CAM_LOGI(
        "AddMonitorApva<208>: [%{public}s]totalSize(%{public}luKb), size(%{public}luKb), stride(%{public}u), "
        "usage(%{public}#lx), cma tag(%{public}u), format(%{public}u), requestor(%{public}s)",
        LOG_MODULE_CBA, total >> m_kbShift, info->size >> m_kbShift, info->stride, info->usage,
        static_cast<uint32_t>((info->usage >> CMA_TAG_BIT) & 1), info->format, info->requestor.c_str());
}

void MonitorRegistry::AddMonitorIova(const Buffer& buffer, uint32_t deviceId)
{
    MONITOR_FIND_RECORD(info, buffer, CAM_LOGE, "AddMonitorIova<229>");
    uint64_t iova = 0;
    {
        std::lock_guard<FfrtMutex> iovaLock(buffer.m_mutex);
        auto it = buffer.m_iovaMap.find(deviceId);
        if (it != buffer.m_iovaMap.end()) {
            iova = it->second;
        }
    }
    info->iovaMap[deviceId] = iova;
    if ((buffer.m_state & BUF_STATE_IOVA) != 0) {
        info->productIova = true;
    }
}

void MonitorRegistry::AddMonitorPhyAddr(const Buffer& buffer)
{
    MONITOR_FIND_RECORD(info, buffer, CAM_LOGE, "AddMonitorPhyAddr<242>");
    info->phyAddr = buffer.m_phyAddr;
}

void MonitorRegistry::DelMonitorFd(const Buffer& buffer)
{
    MONITOR_FIND_RECORD(info, buffer, CAM_LOGE, "DelMonitorFd<293>");
    info->productFd = false;
    info->fd = -1;
}

void MonitorRegistry::DelMonitorApva(const Buffer& buffer)
{
    MONITOR_FIND_RECORD(info, buffer, CAM_LOGE, "DelMonitorApva<318>");
    info->apva = 0;
    info->productApva = false;
    if ((buffer.m_state & BUF_STATE_OWN_ALLOC) == 0) {
        return;
    }
    uint64_t total = SubtractIfCovered(m_totalAllocSize, info->apvaCountedSize);
    info->apvaCountedSize = 0;
    CAM_LOGI(
        "DelMonitorApva<313>: [%{public}s]totalSize(%{public}luKb), size(%{public}luKb), stride(%{public}u), "
        "usage(%{public}#lx), cma tag(%{public}u), format(%{public}u), requestor(%{public}s)",
        LOG_MODULE_CBA, total >> m_kbShift, info->size >> m_kbShift, info->stride, info->usage,
        static_cast<uint32_t>((info->usage >> CMA_TAG_BIT) & 1), info->format, info->requestor.c_str());
}

void MonitorRegistry::DelMonitorIova(const Buffer& buffer)
{
    MONITOR_FIND_RECORD(info, buffer, CAM_LOGE, "DelMonitorIova<368>");
    info->iovaMap.clear();
    info->productIova = false;
}

void MonitorRegistry::DelMonitorCameraBuffer(const Buffer& buffer)
{
    const std::string sourceRequestor = SourceRequestor(buffer.m_parent);
    // Declared before the lock: a removed record is freed after it is given back.
    decltype(BufferRecords::records)::node_type removed;
    BufferRecordShards::Shard& shard = m_bufferRecords.Of(buffer.m_recordShard);
    std::lock_guard<ShardMutex> lock(shard.mutex);
    removed = shard.records.extract(&buffer);
    if (removed.empty()) {
        CAM_LOGE("DelMonitorCameraBuffer<265>: [%{public}s]can't find this buffer in monitor, requestor(%{public}s)",
                 LOG_MODULE_CBA, buffer.m_requestor.c_str());
        return;
    }
    MonitorBufferInfo& info = removed.mapped();
    if (CheckHandelMemLeak(buffer, info.productFd, info.productIova, info.productApva)) {
        info.leak = true;
        shard.leaked.emplace_back(&buffer, std::move(info));
        return;
    }
    if (info.sourceBufferType == SOURCE_CLONE_CAMERA_BUF) {
        RemoveSplitRecord(buffer, buffer.m_parent.get(), sourceRequestor);
    }
}

bool MonitorRegistry::CheckHandelMemLeak(const Buffer& buffer, bool productFd, bool productIova, bool productApva) const
{
    if (!productFd && !productIova && !productApva) {
        return false;
    }
    CAM_LOGE(
        "CheckHandelMemLeak<422>: [%{public}s]memLeak error ! productFd(%{public}d), productIova(%{public}d), "
        "productApva(%{public}d), requestor(%{public}s)",
        LOG_MODULE_CBA, static_cast<int32_t>(productFd), static_cast<int32_t>(productIova),
        static_cast<int32_t>(productApva), buffer.m_requestor.c_str());
    return true;
}

// An atomic counter: a reader needs none of the shards.
uint64_t MonitorRegistry::GetTotalAllocSize() const
{
    return m_totalAllocSize.load();
}

}  // namespace HalCamera

#include "memory/cache_maintenance.h"

#include "camera_cache.h"

#include <poll.h>

#include <cerrno>

#include "buffer.h"
#include "camera_buffer_status.h"
#include "log/hal_log.h"
#include "memory/cache_line.h"
#include "memory/camera_buf_heap.h"
#include "memory/camera_devices.h"
#include "memory/driver_request.h"
#include "monitor/monitor_registry.h"
#include "usage.h"

HAL_LOG_TAG("CameraBuffer-Cache");

namespace HalCamera {
namespace {

bool IsDirect(const void* cpuAddress, uint64_t length)
{
    return cpuAddress != nullptr && length < CacheMaintenance::DIRECT_MAINTENANCE_LIMIT &&
           CacheLine::UserSpaceOps() != nullptr;
}

// false when the range wraps the address space; nothing is maintained then.
bool MaintainLines(const void* cpuAddress, uint64_t length, SyncDirection direction)
{
    CacheLine::Span span;
    if (!CacheLine::LinesOf(reinterpret_cast<uintptr_t>(cpuAddress), length, span)) {
        return false;
    }
    // Used without a null check, so IsDirect must have accepted the range before this is called.
    const CacheLine::Ops* ops = CacheLine::UserSpaceOps();
    // Before the CPU reads, lines are cleaned as well as invalidated: a bare invalidate would
    // discard CPU writes to neighbouring bytes that share the first or last line. Any other
    // direction only cleans.
    CacheLine::Walk(span, direction == SYNC_DEVICE_TO_CPU ? ops->cleanInvalidate : ops->clean, ops->barrier);
    return true;
}

// The kernel's own sync waits for the fences of devices still writing the
// buffer; the line loop must not read ahead of them either. A DMA-buf polls
// readable once its write fences have signalled.
bool WaitForDeviceWrites(int32_t fd)
{
    pollfd writes{fd, POLLIN, 0};
    int ret;
    do {
        ret = Os::Osa::Poll(&writes, 1, -1);
    } while (ret < 0 && errno == EINTR);
    // A closed or refused descriptor answers at once, having waited for nothing.
    return ret > 0 && (writes.revents & (POLLERR | POLLNVAL)) == 0;
}

int32_t DefaultCameraFd()
{
    return CameraDevices::Instance()->GetCameraDevFd(CAMERA_DEVICE_DEFAULT);
}

int32_t SyncWhole(const Buffer& buffer, SyncDirection direction, void* cpuAddress)
{
    if (!IsDirect(cpuAddress, buffer.size)) {
        return CameraBufHeap::Instance().SyncCache(buffer, direction);
    }
    CacheRange whole;
    whole.cpuAddress = cpuAddress;
    whole.length = buffer.size;
    return CacheMaintenance::SyncLocalCache(buffer, direction, whole);
}

}  // namespace

int32_t CacheMaintenance::CacheInvalidate(const Buffer& buffer, const Usage& usage, void* cpuAddress)
{
    if (!usage.CheckIsNeedSyncCache()) {
        CAM_LOGV(
            "CacheInvalidate<30>: [%{public}s]invalid usage(%{public}#lx) for flush cache, please check! "
            "requestor(%{public}s)",
            LOG_MODULE_CBA, usage.GetUsage(), buffer.m_requestor.c_str());
        return ERR_CAMERA_BUFFER_INVALID_PARAM;
    }
    return SyncWhole(buffer, SYNC_DEVICE_TO_CPU, cpuAddress);
}

int32_t CacheMaintenance::CacheClean(const Buffer& buffer, const Usage& usage, void* cpuAddress)
{
    if (!usage.CheckIsNeedCacheClean()) {
        CAM_LOGV("CacheClean<44>: [%{public}s]Is not need cache clean", LOG_MODULE_CBA);
        return ERR_CAMERA_BUFFER_INVALID_PARAM;
    }
    if (!usage.CheckIsNeedSyncCache()) {
        CAM_LOGV(
            "CacheClean<50>: [%{public}s]invalid usage(%{public}#lx) for clean cache, please check! "
            "requestor(%{public}s)",
            LOG_MODULE_CBA, usage.GetUsage(), buffer.m_requestor.c_str());
        return ERR_CAMERA_BUFFER_INVALID_PARAM;
    }
    return SyncWhole(buffer, SYNC_CPU_TO_DEVICE, cpuAddress);
}

int32_t CacheMaintenance::CacheInvalidateLocal(const Buffer& buffer, const Usage& usage, const CacheRange& range)
{
    if (!usage.CheckIsNeedSyncCache()) {
        CAM_LOGV(
            "CacheInvalidateLocal<120>: [%{public}s]invalid usage(%{public}#lx) for flush local cache, please "
            "check! requestor(%{public}s)",
            LOG_MODULE_CBA, usage.GetUsage(), buffer.m_requestor.c_str());
        return ERR_CAMERA_BUFFER_INVALID_PARAM;
    }
    if (range.cpuAddress == nullptr) {
        CAM_LOGD("CacheInvalidateLocal<125>: buffer.GetApva() == nullptr is true!");
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    return SyncLocalCache(buffer, SYNC_DEVICE_TO_CPU, range);
}

int32_t CacheMaintenance::CacheCleanLocal(const Buffer& buffer, const Usage& usage, const CacheRange& range)
{
    if (!usage.CheckIsNeedCacheClean()) {
        CAM_LOGV("CacheCleanLocal<136>: [%{public}s]Is not need cache clean", LOG_MODULE_CBA);
        return ERR_CAMERA_BUFFER_INVALID_PARAM;
    }
    if (!usage.CheckIsNeedSyncCache()) {
        CAM_LOGV(
            "CacheCleanLocal<142>: [%{public}s]invalid usage(%{public}#lx) for clean local cache, please "
            "check! requestor(%{public}s)",
            LOG_MODULE_CBA, usage.GetUsage(), buffer.m_requestor.c_str());
        return ERR_CAMERA_BUFFER_INVALID_PARAM;
    }
    if (range.cpuAddress == nullptr) {
        CAM_LOGE("CacheCleanLocal<146>: %{public}s is true, return %{public}s!", "buffer.GetApva() == nullptr",
                 "ERR_CAMERA_BUFFER_INVALID_OPERATION");
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    return SyncLocalCache(buffer, SYNC_CPU_TO_DEVICE, range);
}

int32_t CacheMaintenance::SyncLocalCache(const Buffer& buffer, SyncDirection direction, const CacheRange& range)
{
    if (IsDirect(range.cpuAddress, range.length)) {
        if (direction == SYNC_DEVICE_TO_CPU && buffer.m_sharedFd >= 0 && !WaitForDeviceWrites(buffer.m_sharedFd)) {
            CAM_LOGE("SyncLocalCache<165>: [%{public}s]wait for the device's writes failed! shareFd(%{public}d), "
                     "errno(%{public}d), requestor(%{public}s)",
                     LOG_MODULE_CBA, buffer.m_sharedFd, errno, buffer.m_requestor.c_str());
            return ERR_CAMERA_BUFFER_INVALID_OPERATION;
        }
        if (!MaintainLines(range.cpuAddress, range.length, direction)) {
            CAM_LOGE(
                "SyncLocalCache<170>: [%{public}s]range passes the end of the address space! size(%{public}lu), "
                "requestor(%{public}s)",
                LOG_MODULE_CBA, range.length, buffer.m_requestor.c_str());
            return ERR_CAMERA_BUFFER_INVALID_PARAM;
        }
        return OK;
    }
    if (CameraDevices::Instance()->CheckMapIsValid(CAMERA_DEVICE_DEFAULT) != OK) {
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    DriverRequest request(CAM_BUF_SYNC_LOCAL_CACHE, buffer.m_sharedFd);
    request.record.sync.direction = (direction == SYNC_DEVICE_TO_CPU) ? CAM_BUF_SYNC_INVALIDATE : CAM_BUF_SYNC_CLEAN;
    // Both fields name the range's first byte: the driver adds them.
    uintptr_t cpuAddress = reinterpret_cast<uintptr_t>(range.cpuAddress);
    request.record.sync.apva = (cpuAddress == 0) ? 0 : cpuAddress - range.fdOffset;
    request.record.sync.offset = range.fdOffset;
    request.record.sync.length = range.length;
    if (request.Send(DefaultCameraFd()) < 0) {
        CAM_LOGE(
            "SyncLocalCache<179>: [%{public}s]sync local cache failed! dir(%{public}hhu), shareFd(%{public}d), "
            "size(%{public}lu), offset(%{public}u), requestor(%{public}s)",
            LOG_MODULE_CBA, direction, buffer.m_sharedFd, range.length, static_cast<uint32_t>(range.fdOffset),
            buffer.m_requestor.c_str());
        MonitorRegistry::Instance()->DumpMonitorLog();
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    CAM_LOGV(
        "SyncLocalCache<186>: [%{public}s]sync local cache success! dir(%{public}hhu), size(%{public}lu), "
        "offset(%{public}u), requestor(%{public}s)",
        LOG_MODULE_CBA, direction, range.length, static_cast<uint32_t>(range.fdOffset), buffer.m_requestor.c_str());
    return OK;
}

int32_t CacheMaintenance::WakeUpSysCache(const Usage& usage, uint32_t priority)
{
    // With per-buffer partitions the heap flags choose the partition instead.
    if (CameraBufHeap::Instance().GetUseSysCachePgid() != 0) {
        return OK;
    }
    DriverRequest request(CAM_BUF_WAKE_UP_SYSCACHE);
    request.record.syscache.pid = usage.GetSysCachePid();
    request.record.syscache.priority = priority;
    CAM_LOGI("WakeUpSysCache<204>: pid:%{public}u, prio:%{public}d", request.record.syscache.pid, priority);
    int32_t cameraFd = DefaultCameraFd();
    if (const int ret = request.Send(cameraFd); ret < 0) {
        CAM_LOGE(
            "WakeUpSysCache<209>: [%{public}s]failed for ioctl: cameraFd(%{public}d), notifyType(%{public}d), "
            "ret(%{public}d)",
            LOG_MODULE_CBA, cameraFd, static_cast<int32_t>(CAM_BUF_WAKE_UP_SYSCACHE), ret);
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    return OK;
}

uint32_t CameraCache::GetSysCacheAvailableSize()
{
    DriverRequest request(CAM_BUF_GET_SYSCACHE_SIZE);
    int32_t cameraFd = DefaultCameraFd();
    if (const int ret = request.Send(cameraFd); ret < 0) {
        CAM_LOGE(
            "GetSysCacheAvailableSize<225>: [%{public}s]failed for ioctl: cameraFd(%{public}d), "
            "notifyType(%{public}d), ret(%{public}d)",
            LOG_MODULE_CBA, cameraFd, static_cast<int32_t>(CAM_BUF_GET_SYSCACHE_SIZE), ret);
        return 0;
    }
    return request.record.syscache.available_size;
}

}  // namespace HalCamera

/*
 * Gets a buffer's memory from the heap or from a pool, maps it for the CPU, and releases what the
 * buffer holds. The bits in m_state steer the release: ReleaseResource undoes the steps whose bits
 * are set, so a failed allocation and an ordinary teardown take the same path. RequestApva does
 * the checks and the bookkeeping around MapApva, which only maps; whoever calls MapApva directly
 * gets neither the state bit nor the monitor entry. The offset and size of a buffer must stay
 * unchanged while it is mapped, because the unmap computes its length from them again.
 */
#include "memory/buffer_address_mgr.h"

#include <sys/mman.h>

#include <cinttypes>

#include "buffer.h"
#include "camera_buf_mempool/memory_pool/memory_pool_manager.h"
#include "camera_buffer_status.h"
#include "log/hal_log.h"
#include "log/hal_scoped_trace.h"
#include "log/osa.h"
#include "log/stopwatch.h"
#include "memory/camera_buf_heap.h"
#include "memory/camera_devices.h"
#include "monitor/monitor_registry.h"

HAL_LOG_TAG("CameraBuffer-BufAddrMgr");

namespace HalCamera {
namespace {

bool HasState(const Buffer& buffer, uint32_t bit)
{
    return (buffer.m_state & bit) != 0;
}

// The bytes of a buffer that owns its mapping start at its offset in the
// descriptor; the mapping reaches them from the descriptor's start.
size_t CpuMappingLength(const Buffer& buffer)
{
    // An offset of 4096 and a size of 8192 give 12288 bytes, counted from byte 0 of the
    // descriptor.
    return static_cast<size_t>(buffer.m_offset + buffer.size);
}

// A description's claim is the caller's word: its mapping must stay inside
// the descriptor, or the first touch past the end faults.
bool CpuMappingFits(const Buffer& buffer)
{
    const int64_t available = buffer.m_descriptorBytes;
    // A negative m_descriptorBytes passes without a comparison. Otherwise, with 12288 bytes
    // available, offset 4096 accepts a size of 8192 and refuses 8193.
    if (available < 0 || static_cast<uint64_t>(available) >= CpuMappingLength(buffer)) {
        return true;
    }
    CAM_LOGE("RequestApva<40>: [%{public}s]offset(%{public}u) + size(%{public}" PRIu64
             ") passes the descriptor's end(%{public}" PRId64 "), requestor(%{public}s)",
             LOG_MODULE_CBA, buffer.m_offset, buffer.size, available, buffer.m_requestor.c_str());
    return false;
}

}  // namespace

int32_t BufferAddressMgr::AllocMem(Buffer& buffer, const Usage& usage)
{
    HALScopedTrace trace("BufferAddressMgr::AllocMem ", buffer.size);
    int32_t ret = CameraBufHeap::Instance().AllocFd(buffer, usage);
    if (ret != OK) {
        ReleaseResource(buffer, usage);
        return ret;
    }
    MonitorRegistry::Instance()->AddMonitorFd(buffer);
    if (usage.IsNeedApva()) {
        ret = RequestApva(buffer, usage);
        if (ret != OK) {
            // RequestApva sets its bit only on success, so this release skips the CPU unmap and
            // goes on to the steps whose bits are set.
            ReleaseResource(buffer, usage);
            return ret;
        }
    }
    return OK;
}

int32_t BufferAddressMgr::AllocMemFromPool(Buffer& buffer, const Usage& usage, const std::string& name)
{
    const int32_t ret = MemoryPoolManager::Instance()->AllocMem(buffer.m_poolIndex, buffer, name);
    if (ret != OK) {
        ReleaseResource(buffer, usage);
        return ret;
    }
    // Set only after the pool has answered OK: the release on the failure path above must not hand
    // back pool memory that was never given.
    buffer.m_state |= BUF_STATE_POOL_MEM;
    return OK;
}

int32_t BufferAddressMgr::RequestApva(Buffer& buffer, const Usage& usage)
{
    // Pool index 0 means that the buffer belongs to no pool.
    if (buffer.m_poolIndex != 0) {
        CAM_LOGE(
            "RequestApva<36>: [%{public}s]pool buffer has no apva of its own! poolIndex(%{public}u), "
            "requestor(%{public}s)",
            LOG_MODULE_CBA, buffer.m_poolIndex, buffer.m_requestor.c_str());
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    if (CameraBufHeap::Instance().GetAiCoreUseApVa()) {
        // The NPU core reaches buffers by their CPU address: its client must exist.
        (void)CameraDevices::Instance()->InitZevaClient();
    }
    if (!usage.IsNeedApva()) {
        CAM_LOGD("RequestApva<38>: [%{public}s]No authority for this usage(%{public}#lx) to get apva!", LOG_MODULE_CBA,
                 usage.GetUsage());
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    if (HasState(buffer, BUF_STATE_PACKED_FD) && !CpuMappingFits(buffer)) {
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    int32_t ret = MapApva(buffer);
    if (ret == OK) {
        // This bit makes ReleaseResource unmap the CPU address. A failed MapApva leaves it as it
        // was.
        buffer.m_state |= BUF_STATE_APVA;
        MonitorRegistry::Instance()->AddMonitorApva(buffer);
    }
    return ret;
}

// Leaves the address of descriptor byte 0 in m_apva, so the buffer's own data begins m_offset
// bytes after it.
int32_t BufferAddressMgr::MapApva(Buffer& buffer)
{
    HALScopedTrace trace("BufferAddressMgr::MapApva");
    Stopwatch stopwatch;
    // Always read-write: the CPU view serves both the producer and the consumer.
    void* apva =
        Os::Osa::Mmap(nullptr, CpuMappingLength(buffer), PROT_READ | PROT_WRITE, MAP_SHARED, buffer.m_sharedFd, 0);
    MonitorRegistry* monitor = MonitorRegistry::Instance();
    (void)monitor->CheckTime("MapApva", stopwatch.ElapsedUs(), buffer);
    // mmap reports failure as MAP_FAILED, which is not null; a null test would take the failure
    // for an address.
    if (apva == MAP_FAILED) {
        CAM_LOGE(
            "MapApva<176>: [%{public}s]mmap failed! sharedFd(%{public}d), size(%{public}zu), "
            "requestor(%{public}s)",
            LOG_MODULE_CBA, buffer.m_sharedFd, static_cast<size_t>(buffer.size), buffer.m_requestor.c_str());
        monitor->DumpMonitorLog();
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    buffer.m_apva = apva;
    CAM_LOGV("MapApva<182>: [%{public}s]map apva success! requestor(%{public}s)", LOG_MODULE_CBA,
             buffer.m_requestor.c_str());
    return OK;
}

int32_t BufferAddressMgr::UnmapApva(Buffer& buffer)
{
    // A null address counts as already unmapped and returns OK, so a repeated call does not reach
    // munmap.
    if (buffer.m_apva == nullptr) {
        CAM_LOGE("UnmapApva<190>: [%{public}s]this handle has not map apva yet! requestor(%{public}s)", LOG_MODULE_CBA,
                 buffer.m_requestor.c_str());
        return OK;
    }
    if (Os::Osa::Munmap(buffer.m_apva, CpuMappingLength(buffer)) != 0) {
        CAM_LOGE("UnmapApva<198>: [%{public}s]unmap apva failed! size(%{public}zu), requestor(%{public}s)",
                 LOG_MODULE_CBA, static_cast<size_t>(buffer.size), buffer.m_requestor.c_str());
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    // Cleared only after munmap succeeded; a refused unmap keeps the address in the buffer.
    buffer.m_apva = nullptr;
    CAM_LOGV("UnmapApva<203>: [%{public}s]unmap apva success! requestor(%{public}s)", LOG_MODULE_CBA,
             buffer.m_requestor.c_str());
    return OK;
}

// Works on a half-built buffer, since a step whose bit is clear is skipped. A second call finds
// the bits cleared and releases nothing twice.
void BufferAddressMgr::ReleaseResource(Buffer& buffer, const Usage& usage)
{
    HALScopedTrace trace("ReleaseResource");
    MonitorRegistry* monitor = MonitorRegistry::Instance();
    // Every mapping goes before any descriptor is closed. A bit is cleared
    // whatever its step returned: a refused release is not retried.
    if (HasState(buffer, BUF_STATE_APVA)) {
        (void)UnmapApva(buffer);
        monitor->DelMonitorApva(buffer);
        buffer.m_state &= ~BUF_STATE_APVA;
    }
    // The usage picks the way back: one that needs an iova has driver mappings to unmap, another
    // has its secure memory reset. The caller must therefore pass the usage the buffer was
    // requested with.
    if (HasState(buffer, BUF_STATE_IOVA)) {
        (void)(usage.IsNeedIova() ? UnmapAllIova(buffer) : ResetSecMem(buffer, usage));
        monitor->DelMonitorIova(buffer);
        buffer.m_state &= ~BUF_STATE_IOVA;
    }
    // UnmapAllIova passes over the NPU entries, so they are given back here under a bit of their
    // own.
    if (HasState(buffer, BUF_STATE_AI_MAP)) {
        if (usage.IsNeedAiMap()) {
            (void)UnmapIovaForAi(buffer);
        }
        buffer.m_state &= ~BUF_STATE_AI_MAP;
    }
    if (HasState(buffer, BUF_STATE_HEAP_FD)) {
        (void)CameraBufHeap::Instance().FreeFd(buffer);
        monitor->DelMonitorFd(buffer);
        buffer.m_state &= ~BUF_STATE_HEAP_FD;
    }
    if (HasState(buffer, BUF_STATE_PACKED_FD)) {
        (void)CameraBufHeap::Instance().FreeFd(buffer);
        monitor->DelMonitorFd(buffer);
        buffer.m_state &= ~BUF_STATE_PACKED_FD;
    }
    if (HasState(buffer, BUF_STATE_IMPORTED_FD)) {
        (void)UnmapApva(buffer);  // the descriptor stays with whoever imported it
        monitor->DelMonitorFd(buffer);
        buffer.m_state &= ~BUF_STATE_IMPORTED_FD;
    }
    buffer.m_state &= ~BUF_STATE_OWN_ALLOC;
    // m_poolIndex must still hold its value from the allocation, because it names the pool that
    // takes the memory back.
    if (HasState(buffer, BUF_STATE_POOL_MEM)) {
        (void)MemoryPoolManager::Instance()->FreeMem(buffer.m_poolIndex, buffer);
        buffer.m_state &= ~BUF_STATE_POOL_MEM;
    }
}

}  // namespace HalCamera

/*
 * Loads the heap settings once, at construction, and creates the shared attribute descriptor on
 * first demand. Derived classes supply CreateShareAttrFd and override the allocation calls, whose
 * versions here do nothing and return OK. The settings are written only while constructing and
 * read without a lock afterwards, whereas the descriptor is an atomic whose creation m_mutex
 * serialises.
 */
#include "memory/camera_buf_heap_base.h"

#include "camera_buffer_status.h"
#include "log/buffer_config.h"
#include "log/hal_log.h"
#include "log/os_property.h"
#include "log/osa.h"

HAL_LOG_TAG("CameraBuffer-HeapBase");

namespace HalCamera {

CameraBufHeapBase::CameraBufHeapBase()
{
    // Neither step can fail the construction: a setting that cannot be read keeps its default from
    // the class definition.
    GetCmaBufSupport();
    (void)GetSmartPoolOpt();
}

CameraBufHeapBase::~CameraBufHeapBase()
{
    int32_t fd = m_shareAttrFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        (void)Os::Osa::Close(fd);
    }
}

int32_t CameraBufHeapBase::AllocFd(Buffer&, const Usage&)
{
    return OK;
}

int32_t CameraBufHeapBase::FreeFd(Buffer&)
{
    return OK;
}

int32_t CameraBufHeapBase::SyncCache(const Buffer&, SyncDirection) const
{
    return OK;
}

int32_t CameraBufHeapBase::GetShareAttrFd()
{
    // Fast path without the lock: once the descriptor exists, callers need only this load.
    int32_t fd = m_shareAttrFd.load(std::memory_order_acquire);
    if (fd >= 0) {
        return fd;
    }
    // Concurrent first callers wait here so that only one creates it.
    std::lock_guard<ReadMostlyMutex> guard(m_mutex);
    // Checked again under the lock, since another caller may have created it during the wait.
    // CreateShareAttrFd runs with m_mutex held.
    if (m_shareAttrFd.load(std::memory_order_relaxed) < 0) {
        CreateShareAttrFd();
    }
    return m_shareAttrFd.load(std::memory_order_relaxed);
}

void CameraBufHeapBase::GetCmaBufSupport()
{
    Json::Value root;
    BufferConfig::LoadResult loaded = BufferConfig::Load(root);
    if (loaded == BufferConfig::LoadResult::NOT_OPENED) {
        CAM_LOGE("GetCmaBufSupport<47>: file open failed!");
        return;
    }
    // A file that opened but did not parse skips this block, and the defaults are logged below.
    // Each key is optional and leaves its member unchanged when it cannot be read.
    if (loaded == BufferConfig::LoadResult::PARSED) {
        uint32_t value = 0;
        if (BufferConfig::ReadUInt(root, "CmaBufferSupport", value)) {
            m_cmaBufSupport = static_cast<uint8_t>(value);
        }
        if (BufferConfig::ReadUInt(root, "UseSysCachePgid", value)) {
            m_useSysCachePgid = static_cast<uint8_t>(value);
        }
        if (BufferConfig::ReadUInt(root, "AiCoreUseApVa", value)) {
            m_aiCoreUseApVa = value != 0;
        }
    }
    CAM_LOGI(
        "GetCmaBufSupport<68>: m_cmaBufSupport value:%{public}u, UseSysCachePgid:%{public}d, "
        "AiCoreUseApVa:%{public}d",
        m_cmaBufSupport, m_useSysCachePgid, m_aiCoreUseApVa);
}

int32_t CameraBufHeapBase::GetSmartPoolOpt()
{
    char value[Os::Property::VALUE_MAX];
    int32_t ret = Os::Property::GetParameterText("persist.vendor.smart_pool", value, "0");
    if (ret < 0) {
        CAM_LOGE("GetSmartPoolOpt<76>: [%{public}s]get SmartPool error!", LOG_MODULE_CBA);
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    if (ret == 0) {
        CAM_LOGE("GetSmartPoolOpt<81>: [%{public}s]value is empty!", LOG_MODULE_CBA);
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    // Only the first character counts: "1" and "10" enable the pool, "0" and "true" do not.
    m_smartPoolEnable = value[0] == '1';
    CAM_LOGI("GetSmartPoolOpt<86>: [%{public}s]enter, SmartPool enable = %{public}d", LOG_MODULE_CBA,
             m_smartPoolEnable);
    return OK;
}

}  // namespace HalCamera

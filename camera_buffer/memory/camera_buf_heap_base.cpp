#include "memory/camera_buf_heap_base.h"

#include "camera_buffer_status.h"
#include "log/osa.h"

namespace HalCamera {

CameraBufHeapBase::CameraBufHeapBase() : m_settings(HeapSettings::Get()) {}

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

}  // namespace HalCamera

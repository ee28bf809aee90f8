// The heap's settings, read when it is created, and the shared attribute
// descriptor.
#ifndef CAMERA_BUFFER_MEMORY_CAMERA_BUF_HEAP_BASE_H
#define CAMERA_BUFFER_MEMORY_CAMERA_BUF_HEAP_BASE_H

#include <atomic>
#include <cstdint>

#include "camera_buf_info.h"
#include "log/heap_settings.h"
#include "log/read_mostly_mutex.h"

namespace HalCamera {

class Buffer;
class Usage;

class CameraBufHeapBase {
public:
    virtual ~CameraBufHeapBase();
    CameraBufHeapBase(const CameraBufHeapBase&) = delete;
    CameraBufHeapBase& operator=(const CameraBufHeapBase&) = delete;

    virtual int32_t AllocFd(Buffer& buffer, const Usage& usage);
    virtual int32_t FreeFd(Buffer& buffer);
    virtual int32_t SyncCache(const Buffer& buffer, SyncDirection direction) const;
    // Stores the new descriptor in m_shareAttrFd; leaves -1 on failure.
    virtual void CreateShareAttrFd() = 0;

    // One descriptor serves every buffer of the process; -1 while creating it
    // fails, and the next call tries again.
    int32_t GetShareAttrFd();
    // The descriptor if it was created, without creating it; -1 otherwise.
    int32_t CurrentShareAttrFd() const { return m_shareAttrFd.load(std::memory_order_acquire); }

    uint8_t GetCmaBufSupportValue() const { return m_settings.cmaBufSupport; }
    bool GetSmartPoolEnable() const { return m_settings.smartPoolEnable; }
    bool GetAiCoreUseApVa() const { return m_settings.aiCoreUseApVa; }
    uint8_t GetUseSysCachePgid() const { return m_settings.useSysCachePgid; }

protected:
    CameraBufHeapBase();

    const HeapSettings& m_settings;
    std::atomic<int32_t> m_shareAttrFd{-1};
    // Guards the heap descriptor cache and the creation of m_shareAttrFd.
    // Every own allocation reads the cache; only a heap's first use writes.
    ReadMostlyMutex m_mutex;
};

}  // namespace HalCamera

#endif

// Heap settings from the configuration file and the smart-pool parameter,
// and the shared attribute descriptor.
#ifndef CAMERA_BUFFER_MEMORY_CAMERA_BUF_HEAP_BASE_H
#define CAMERA_BUFFER_MEMORY_CAMERA_BUF_HEAP_BASE_H

#include <atomic>
#include <cstdint>

#include "camera_buf_info.h"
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

    uint8_t GetCmaBufSupportValue() const { return m_cmaBufSupport; }
    bool GetSmartPoolEnable() const { return m_smartPoolEnable; }
    bool GetAiCoreUseApVa() const { return m_aiCoreUseApVa; }
    uint8_t GetUseSysCachePgid() const { return m_useSysCachePgid; }

protected:
    // Reads the settings: GetCmaBufSupport, then GetSmartPoolOpt.
    CameraBufHeapBase();

    void GetCmaBufSupport();
    int32_t GetSmartPoolOpt();

    uint8_t m_cmaBufSupport = 0;
    bool m_smartPoolEnable = false;
    bool m_aiCoreUseApVa = false;
    std::atomic<int32_t> m_shareAttrFd{-1};
    uint8_t m_useSysCachePgid = 0;
    // Guards the heap descriptor cache and the creation of m_shareAttrFd.
    // Every own allocation reads the cache; only a heap's first use writes.
    ReadMostlyMutex m_mutex;
};

}  // namespace HalCamera

#endif

// Keeps the CPU caches coherent with a buffer's memory: invalidate before the
// CPU reads what a device wrote, clean after the CPU wrote what a device will
// read. Small mapped ranges are maintained from user space line by line; large
// ranges and unmapped buffers go to the kernel.
#ifndef CAMERA_BUFFER_MEMORY_CACHE_MAINTENANCE_H
#define CAMERA_BUFFER_MEMORY_CACHE_MAINTENANCE_H

#include <cstdint>

#include "camera_buf_info.h"

namespace HalCamera {

class Buffer;
class Usage;

// The bytes of one range of a buffer, as the CPU and as the driver see them.
struct CacheRange {
    void* cpuAddress = nullptr;  // the range's first byte in this process; null when unmapped
    uint64_t fdOffset = 0;       // the range's first byte inside the descriptor
    uint64_t length = 0;
};

class CacheMaintenance {
public:
    // Lengths from this on go to the kernel.
    static constexpr uint64_t DIRECT_MAINTENANCE_LIMIT = 0x500000;

    // The whole descriptor of the buffer, through its CPU mapping when it has
    // one: cpuAddress, read by the caller under the lock its first mapping
    // is written under; null when unmapped.
    static int32_t CacheInvalidate(const Buffer& buffer, const Usage& usage, void* cpuAddress);
    static int32_t CacheClean(const Buffer& buffer, const Usage& usage, void* cpuAddress);
    static int32_t CacheInvalidateLocal(const Buffer& buffer, const Usage& usage, const CacheRange& range);
    static int32_t CacheCleanLocal(const Buffer& buffer, const Usage& usage, const CacheRange& range);
    // The range is not checked against the buffer; the callers do that.
    static int32_t SyncLocalCache(const Buffer& buffer, SyncDirection direction, const CacheRange& range);
    static int32_t WakeUpSysCache(const Usage& usage, uint32_t priority);
};

}  // namespace HalCamera

#endif

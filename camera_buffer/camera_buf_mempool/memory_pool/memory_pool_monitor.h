// The record of every live pool and of the items allocated from it: leaks
// at a pool's end, a pool's table on demand, and the gate through which the
// ISP's own allocations inside a pool reach the buffer monitor.
#ifndef CAMERA_BUFFER_MEMORY_POOL_MEMORY_POOL_MONITOR_H
#define CAMERA_BUFFER_MEMORY_POOL_MEMORY_POOL_MONITOR_H

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "log/read_mostly_mutex.h"
#include "log/record_shards.h"

namespace HalCamera {

class Buffer;

class MemoryPoolMonitor {
public:
    struct PoolItems {
        // item -> (size in bytes, requestor)
        std::unordered_map<const Buffer*, std::pair<uint64_t, std::string>> buffers;
    };
    struct MemoryPoolInfo {
        uint64_t poolSize = 0;
        bool ispRecorded = false;  // the buffer monitor holds an ISP allocation of this pool
        // Split by item: the threads sharing one pool rarely wait on each other.
        RecordShards<PoolItems> items;
    };

    static MemoryPoolMonitor* Instance();

    void AddMonitorMemPool(uint32_t poolIndex, uint64_t size);
    void DelMonitorMemPool(uint32_t poolIndex);
    void AddMonitorMemPoolBuffer(const Buffer& buffer);
    void DelMonitorMemPoolBuffer(const Buffer& buffer);
    void DumpMemPoolInfo(uint32_t poolIndex);
    void AddMonitorIspAllocMem(uint32_t poolIndex, uint64_t size);
    void DelMonitorIspAllocMem(uint32_t poolIndex);

    // Diagnostics for the host and its tests: pools and items recorded.
    size_t GetPoolCount() const;
    size_t GetPoolBufferCount(uint32_t poolIndex) const;

    MemoryPoolMonitor(const MemoryPoolMonitor&) = delete;
    MemoryPoolMonitor& operator=(const MemoryPoolMonitor&) = delete;

private:
    MemoryPoolMonitor() = default;
    ~MemoryPoolMonitor() = default;
    // The caller holds m_mutex, either side, and none of the pool's item shards.
    void DumpMemPoolInfoLocked(uint32_t poolIndex) const;

    // Read by the item records and the dumps, which change only a pool's item
    // shards; written to add or remove a pool or its ISP record.
    mutable ReadMostlyMutex m_mutex;
    // Few pools, looked up on every item: ordered, so no hash division per lookup.
    std::map<uint32_t, MemoryPoolInfo> m_memoryPools;
};

}  // namespace HalCamera

#endif

/*
 * Keeps a ledger of the pools and the items living in each, to report leaks and show who fills a
 * pool; it owns none of their memory. Adding or removing a pool, or changing its ISP mark, takes
 * the writer side of m_mutex. Item records take the reader side plus the lock of one shard, so
 * items in different shards do not wait on each other. Counts and dumps lock all shards of a pool,
 * always after m_mutex. Mismatches are logged and not returned to the caller.
 */
#include "camera_buf_mempool/memory_pool/memory_pool_monitor.h"

#include <mutex>
#include <string>
#include <utility>

#include "buffer.h"
#include "log/hal_log.h"
#include "monitor/monitor_registry.h"

HAL_LOG_TAG("MemoryPoolMonitor");

namespace HalCamera {
namespace {
constexpr uint64_t KIB = 1024;

using ItemShards = RecordShards<MemoryPoolMonitor::PoolItems>;

// Holds all shards at once, so the sum belongs to one moment. The caller holds m_mutex, which
// keeps the pool's entry in place.
size_t ItemCount(const ItemShards& items)
{
    ItemShards::AllLocked lock(items);
    size_t count = 0;
    items.ForEachShard([&count](const ItemShards::Shard& shard) { count += shard.buffers.size(); });
    return count;
}
}  // namespace

MemoryPoolMonitor* MemoryPoolMonitor::Instance()
{
    // Never destroyed: pool items held by other singletons die after static destruction begins.
    static MemoryPoolMonitor* instance = new MemoryPoolMonitor();
    return instance;
}

void MemoryPoolMonitor::AddMonitorMemPool(uint32_t poolIndex, uint64_t size)
{
    std::lock_guard<ReadMostlyMutex> lock(m_mutex);
    // A second registration is refused, so the first size and the items recorded under it survive.
    if (m_memoryPools.count(poolIndex) != 0) {
        CAM_LOGE("AddMonitorMemPool<27>: [%{public}s]memory pool already created! poolIndex(%{public}d)",
                 LOG_MODULE_CBA, poolIndex);
        return;
    }
    // The entry is built in place by operator[], so the shards and their mutexes are neither
    // copied nor moved.
    m_memoryPools[poolIndex].poolSize = size;
    CAM_LOGI("AddMonitorMemPool<31>: [%{public}s]create memory pool, poolIndex(%{public}d), size(%{public}lu)",
             LOG_MODULE_CBA, poolIndex, size);
}

void MemoryPoolMonitor::DelMonitorMemPool(uint32_t poolIndex)
{
    std::lock_guard<ReadMostlyMutex> lock(m_mutex);
    auto pool = m_memoryPools.find(poolIndex);
    if (pool == m_memoryPools.end()) {
        CAM_LOGE("DelMonitorMemPool<39>: [%{public}s]memory pool not existed! poolIndex(%{public}d)", LOG_MODULE_CBA,
                 poolIndex);
        return;
    }
    // Leftover items are only reported; the entry goes all the same. ItemCount has given back its
    // shard locks by the time the dump takes them again.
    if (ItemCount(pool->second.items) != 0) {
        CAM_LOGE("DelMonitorMemPool<43>: [%{public}s]memory pool has buffer leak! poolIndex(%{public}d)",
                 LOG_MODULE_CBA, poolIndex);
        DumpMemPoolInfoLocked(poolIndex);
    }
    // The ISP's allocations lie inside the pool: they go with it.
    if (pool->second.ispRecorded) {
        MonitorRegistry::Instance()->DelMonitorIspAlloc(poolIndex);
    }
    m_memoryPools.erase(pool);
    CAM_LOGI("DelMonitorMemPool<47>: [%{public}s]delete memory pool, poolIndex(%{public}d)", LOG_MODULE_CBA, poolIndex);
}

// The buffer's m_poolIndex must be set by now, since it selects the ledger entry.
void MemoryPoolMonitor::AddMonitorMemPoolBuffer(const Buffer& buffer)
{
    // Built before the lock: every item of every pool passes through it.
    std::pair<uint64_t, std::string> record(buffer.size, buffer.m_requestor);
    ReadMostlyMutex::Reader lock(m_mutex);
    auto pool = m_memoryPools.find(buffer.m_poolIndex);
    if (pool == m_memoryPools.end()) {
        CAM_LOGE("AddMonitorMemPoolBuffer<55>: [%{public}s]memory pool not existed! poolIndex(%{public}d)",
                 LOG_MODULE_CBA, buffer.m_poolIndex);
        return;
    }
    ItemShards::Shard& shard = pool->second.items.Of(buffer.m_recordShard);
    std::lock_guard<ShardMutex> itemLock(shard.mutex);
    // The key is the buffer's address. Should an old record remain under a reused address, it is
    // overwritten, so the new item is not listed with the old size and name.
    shard.buffers.insert_or_assign(&buffer, std::move(record));
}

void MemoryPoolMonitor::DelMonitorMemPoolBuffer(const Buffer& buffer)
{
    // The removed record is freed after the lock is given back.
    decltype(PoolItems::buffers)::node_type removed;
    ReadMostlyMutex::Reader lock(m_mutex);
    auto pool = m_memoryPools.find(buffer.m_poolIndex);
    if (pool == m_memoryPools.end()) {
        CAM_LOGE("DelMonitorMemPoolBuffer<67>: [%{public}s]memory pool not existed! poolIndex(%{public}d)",
                 LOG_MODULE_CBA, buffer.m_poolIndex);
        return;
    }
    {
        // The inner block ends the shard lock early: the dump further down locks every shard, this
        // one included, and would otherwise block on itself.
        ItemShards::Shard& shard = pool->second.items.Of(buffer.m_recordShard);
        std::lock_guard<ShardMutex> itemLock(shard.mutex);
        // Unlinks the node without freeing it. The shard is found by m_recordShard, which must be
        // unchanged since the record was added.
        removed = shard.buffers.extract(&buffer);
    }
    if (!removed.empty()) {
        return;
    }
    CAM_LOGE(
        "DelMonitorMemPoolBuffer<73>: [%{public}s]can't find this buffer in pool! requestor(%{public}s), "
        "poolIndex(%{public}d)",
        LOG_MODULE_CBA, buffer.m_requestor.c_str(), buffer.m_poolIndex);
    DumpMemPoolInfoLocked(buffer.m_poolIndex);
}

void MemoryPoolMonitor::DumpMemPoolInfo(uint32_t poolIndex)
{
    ReadMostlyMutex::Reader lock(m_mutex);
    DumpMemPoolInfoLocked(poolIndex);
}

// The caller holds m_mutex on either side and no shard lock.
void MemoryPoolMonitor::DumpMemPoolInfoLocked(uint32_t poolIndex) const
{
    auto pool = m_memoryPools.find(poolIndex);
    if (pool == m_memoryPools.end()) {
        CAM_LOGE("DumpMemPoolInfoLocked<89>: [%{public}s]memory pool not existed! poolIndex(%{public}d)",
                 LOG_MODULE_CBA, poolIndex);
        return;
    }
    CAM_LOGI("DumpMemPoolInfoLocked<92>: [%{public}s]Start dump allocated buffer in memorypool, poolIndex(%{public}d):",
             LOG_MODULE_CBA, poolIndex);
    CAM_LOGI("DumpMemPoolInfoLocked<93>: [%{public}s]|     size     | requestor", LOG_MODULE_CBA);
    uint64_t allocated = 0;
    // Held through the logging, so items of this pool wait to be recorded or removed until the
    // dump is done.
    ItemShards::AllLocked itemLock(pool->second.items);
    pool->second.items.ForEachShard([&allocated](const ItemShards::Shard& shard) {
        for (const auto& [buffer, record] : shard.buffers) {
            (void)buffer;
            CAM_LOGI("DumpMemPoolInfoLocked<97>: [%{public}s]|  %{public}lu  | %{public}s", LOG_MODULE_CBA,
                     record.first, record.second.c_str());
            // Adds the sizes asked for, not the space taken: an item of 5000 bytes counts as 5000,
            // though on 4096-byte granules it fills two, or 8192 bytes. The division below rounds
            // down, so 5000 prints as 4.
            allocated += record.first;
        }
    });
    CAM_LOGI("DumpMemPoolInfoLocked<101>: [%{public}s]Total size: %{public}luKb, allocated (estimate): %{public}luKb",
             LOG_MODULE_CBA, pool->second.poolSize / KIB, allocated / KIB);
}

void MemoryPoolMonitor::AddMonitorIspAllocMem(uint32_t poolIndex, uint64_t size)
{
    if (size == 0) {
        return;
    }
    // The writer side is needed because ispRecorded is a plain field of the entry, changed below.
    std::lock_guard<ReadMostlyMutex> lock(m_mutex);
    auto pool = m_memoryPools.find(poolIndex);
    if (pool == m_memoryPools.end()) {
        CAM_LOGE("AddMonitorIspAllocMem<111>: [%{public}s]memory pool not existed! poolIndex(%{public}d)",
                 LOG_MODULE_CBA, poolIndex);
        return;
    }
    MonitorRegistry::Instance()->AddMonitorIspAllocMem(poolIndex, size);
    pool->second.ispRecorded = true;
}

void MemoryPoolMonitor::DelMonitorIspAllocMem(uint32_t poolIndex)
{
    std::lock_guard<ReadMostlyMutex> lock(m_mutex);
    auto pool = m_memoryPools.find(poolIndex);
    if (pool == m_memoryPools.end()) {
        CAM_LOGE("DelMonitorIspAllocMem<122>: [%{public}s]memory pool not existed! poolIndex(%{public}d)",
                 LOG_MODULE_CBA, poolIndex);
        return;
    }
    MonitorRegistry::Instance()->DelMonitorIspAlloc(poolIndex);
    // Cleared so that a later DelMonitorMemPool does not delete the registry's entry a second
    // time.
    pool->second.ispRecorded = false;
}

size_t MemoryPoolMonitor::GetPoolCount() const
{
    ReadMostlyMutex::Reader lock(m_mutex);
    return m_memoryPools.size();
}

// An unknown pool gives 0, just as an empty one does; GetPoolCount does not tell them apart
// either.
size_t MemoryPoolMonitor::GetPoolBufferCount(uint32_t poolIndex) const
{
    ReadMostlyMutex::Reader lock(m_mutex);
    auto pool = m_memoryPools.find(poolIndex);
    return (pool == m_memoryPools.end()) ? 0 : ItemCount(pool->second.items);
}

}  // namespace HalCamera

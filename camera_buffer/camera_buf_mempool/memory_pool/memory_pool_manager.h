// The owner of every memory pool and the one door through which a buffer
// gets memory from one. Indices 1 to 10 belong to the host's share-memory
// module, reached through the callbacks it registers; indices above 10 are
// the library's own pools; 0 means no pool.
#ifndef CAMERA_BUFFER_MEMORY_POOL_MEMORY_POOL_MANAGER_H
#define CAMERA_BUFFER_MEMORY_POOL_MEMORY_POOL_MANAGER_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "camera_buf_info.h"
#include "camera_buf_mempool/memory_pool/i_memory_pool.h"
#include "camera_buf_mempool/memory_pool/pool_device_addresses.h"
#include "camera_buf_mempool/memory_pool/pool_index_sequence.h"
#include "camera_buf_mempool/memory_pool/share_memory_callbacks.h"
#include "i_share_memory_item.h"
#include "icamera_buffer.h"
#include "log/read_mostly_mutex.h"

namespace HalCamera {

class Buffer;

class MemoryPoolManager {
public:
    static MemoryPoolManager* Instance();

    // The index is written out also when the pool then fails to start.
    int32_t CreateMemoryPool(std::shared_ptr<ICameraBuffer> spBuf, MemAlloctorType allocatorType,
                             MemAllocAlgoType algoType, int32_t allocMinSize, uint32_t& poolIndex,
                             MappedIovaLookup mappedIova = IovaWithoutMapping);
    // A pool with live items stays registered, refusing new ones, until its
    // last item comes back.
    int32_t DestroyMemoryPool(uint32_t poolIndex);
    std::shared_ptr<IMemoryPool> GetMemoryPool(uint32_t poolIndex);
    void ReleaseMemoryPool(uint32_t poolIndex);

    // buffer is one that no other thread holds yet, or any more.
    int32_t AllocMem(uint32_t poolIndex, Buffer& buffer, const std::string& name);
    int32_t FreeMem(uint32_t poolIndex, Buffer& buffer);
    int32_t AllocMemByMemoryPool(uint32_t poolIndex, Buffer& buffer, const std::string& name);
    int32_t FreeMemByMemoryPool(uint32_t poolIndex, Buffer& buffer);
    int32_t AllocMemByShareMemoryModule(uint32_t poolIndex, Buffer& buffer, const std::string& name);
    int32_t FreeMemByShareMemoryModule(Buffer& buffer);

    void SetShareMemoryModuleAdapterCb(ShareMemAllocCb allocCb, ShareMemFreeCb freeCb);

    MemoryPoolManager(const MemoryPoolManager&) = delete;
    MemoryPoolManager& operator=(const MemoryPoolManager&) = delete;

private:
    MemoryPoolManager();
    ~MemoryPoolManager() = default;
    // The caller holds m_mutex.
    uint32_t NextPoolIndexLocked();
    // Removes the pool only while it is the one registered under its index.
    void ReleaseMemoryPool(uint32_t poolIndex, const std::shared_ptr<IMemoryPool>& pool);

    // Every item's alloc and free reads the pool map: readers do not wait on
    // each other; creation and release write.
    ReadMostlyMutex m_mutex;
    PoolIndexSequence m_poolIndexSeq;
    uint32_t m_shareMemPoolMaxIndex;
    // Few pools, looked up on every item: ordered, so no hash division per lookup.
    std::map<uint32_t, std::shared_ptr<IMemoryPool>> m_memoryPools;
    ShareMemoryCallbacks m_shareMemCallbacks;
};

}  // namespace HalCamera

#endif

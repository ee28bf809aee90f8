// Turns one pool buffer into many items: the allocator places each item, and
// the item's Buffer gets the pool buffer's descriptor and base addresses with
// its own offset. Nothing is allocated, mapped or copied per item.
#ifndef CAMERA_BUFFER_MEMORY_POOL_MEMORY_POOL_H
#define CAMERA_BUFFER_MEMORY_POOL_MEMORY_POOL_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "camera_buf_mempool/memory_pool/i_memory_pool.h"
#include "camera_buf_mempool/memory_pool/memory_allocator/i_memory_allocator.h"
#include "camera_buf_mempool/memory_pool/pool_device_addresses.h"

namespace HalCamera {

class MemoryPool : public IMemoryPool {
public:
    MemoryPool(uint32_t poolIndex, std::shared_ptr<ICameraBuffer> poolBuf,
               MappedIovaLookup mappedIova = IovaWithoutMapping);
    ~MemoryPool() override;
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    int32_t Start(MemAlloctorType allocatorType, MemAllocAlgoType algoType, int32_t allocMinSize) override;
    int32_t Stop() override;
    int32_t AllocMemoryItem(Buffer& buffer) override;
    int32_t FreeMemoryItem(const Buffer& buffer) override;
    bool CheckRelease() override;
    void DumpMemoryPoolInfo() override;
    bool CheckSamePoolBuf(const std::shared_ptr<ICameraBuffer>& buffer) const override;

    int32_t SetAllocator(MemAlloctorType allocatorType, MemAllocAlgoType algoType);
    int32_t InitMemoryInfo(int32_t allocMinSize);

private:
    // What every item copies, read from the pool buffer once at Start: its
    // getters take the pool buffer's locks, which would serialise the items.
    struct PoolView {
        void* apva = nullptr;  // start of the descriptor, or null
        int32_t sharedFd = -1;
        uint32_t offset = 0;  // of the pool's bytes inside the descriptor
    };
    void TakePoolView();

    uint32_t m_poolIndex;
    std::atomic<bool> m_stopped;
    uint32_t m_allocatorType;
    std::shared_ptr<ICameraBuffer> m_poolBuf;
    MappedIovaLookup m_mappedIova;
    std::shared_ptr<IMemoryAllocator> m_memAllocator;
    PoolView m_view;
    // Read at the first Start and kept for the pool's life. Items point at it
    // without a reference count, which every thread would bounce: the pool
    // stays registered until its last item comes back.
    std::unique_ptr<const PoolDeviceAddresses> m_devices;
};

}  // namespace HalCamera

#endif

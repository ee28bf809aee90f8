// The DMA-buf heaps and the buffers they hand out.
#ifndef PLATFORM_DEVSIM_DMA_HEAP_SIM_H
#define PLATFORM_DEVSIM_DMA_HEAP_SIM_H

#include <linux/dma-heap.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "devsim/simulator.h"

namespace DevSim {
namespace Detail {

struct BufferRecord {
    std::string heap;
    uint64_t length = 0;
    uint64_t syncCount = 0;
    uint64_t lastSyncFlags = 0;
    uint64_t localSyncCount = 0;
    uint64_t physAddr = 0;  // given by the camera driver on first request
};

class DmaHeapSim {
public:
    DmaHeapSim();
    void Reset();

    void SetPresent(const std::string& heap, bool present);
    bool IsPresent(const std::string& heap) const;
    void SetCapacity(const std::string& heap, uint64_t bytes);

    // DMA_HEAP_IOCTL_ALLOC: 0 or the errno.
    int Allocate(const std::string& heap, dma_heap_allocation_data* request);
    // DMA_BUF_IOCTL_SYNC: 0 or the errno.
    static int Sync(BufferRecord* buffer, uint64_t flags);
    // A DMA-buf cannot be mapped beyond its length: 0 or EINVAL.
    static int CheckMmap(const BufferRecord& buffer, size_t length, off_t offset);

    BufferRecord* Find(const InodeId& id);
    const BufferRecord* Find(const InodeId& id) const;
    const std::vector<HeapAllocation>& Allocations() const { return m_allocations; }

private:
    struct HeapState {
        bool present = true;
        uint64_t capacity = 0;  // 0: no limit
    };

    uint64_t LiveBytes(const std::string& heap) const;
    // Drops the records of buffers the process no longer holds.
    void PruneFreed();
    int CheckCapacity(const std::string& heap, uint64_t length);

    std::map<std::string, HeapState> m_heaps;
    std::map<InodeId, BufferRecord> m_buffers;
    std::vector<HeapAllocation> m_allocations;
    size_t m_pruneAt;
};

}  // namespace Detail
}  // namespace DevSim

#endif

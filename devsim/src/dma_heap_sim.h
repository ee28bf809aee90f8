// The DMA-buf heaps and the buffers they hand out. Each heap has its own lock.
#ifndef PLATFORM_DEVSIM_DMA_HEAP_SIM_H
#define PLATFORM_DEVSIM_DMA_HEAP_SIM_H

#include <linux/dma-heap.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "devsim/simulator.h"
#include "object_table.h"

namespace DevSim {
namespace Detail {

class DmaHeapSim {
public:
    DmaHeapSim();
    void Reset();

    void SetPresent(const std::string& heap, bool present);
    bool IsPresent(const std::string& heap) const;
    void SetCapacity(const std::string& heap, uint64_t bytes);

    // DMA_HEAP_IOCTL_ALLOC with the standard record: 0 or the errno.
    int Allocate(const std::string& heap, dma_heap_allocation_data* request);
    // DMA_BUF_IOCTL_SYNC: 0 or the errno.
    static int Sync(SimObject* buffer, uint64_t flags);
    // DMA_BUF_SET_NAME: 0 or the errno.
    static int SetName(SimObject* buffer, const char* name);
    // A DMA-buf cannot be mapped beyond its length, nor privately as its
    // heap refuses: 0 or EINVAL.
    static int CheckMmap(const SimObject& buffer, size_t length, off_t offset, int flags);
    // lseek on a DMA-buf: its length, 0, or -1 with EINVAL.
    static off_t Seek(const SimObject& buffer, off_t offset, int whence);

    std::vector<HeapAllocation> Allocations() const;

private:
    struct HeapState {
        mutable std::mutex mutex;
        bool present = true;
        uint64_t capacity = 0;       // 0: no limit
        uint64_t acceptedFlags = 0;  // vendor heap flags; any other bit is refused
    };

    HeapState* State(const std::string& heap);
    const HeapState* State(const std::string& heap) const;
    int CreateBuffer(const std::string& heap, uint64_t length, uint32_t fdFlags, int* fdOut, InodeId* idOut);
    void Log(const HeapAllocation& allocation);

    std::map<std::string, HeapState> m_heaps;  // one entry per heap name, fixed at construction
    mutable std::mutex m_logMutex;
    std::vector<HeapAllocation> m_allocations;
};

}  // namespace Detail
}  // namespace DevSim

#endif

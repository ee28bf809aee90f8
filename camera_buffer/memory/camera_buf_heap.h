// The process-wide DMA-buf heap allocator: picks the heap from the usage,
// opens each heap device once and allocates, frees and synchronises buffers.
#ifndef CAMERA_BUFFER_MEMORY_CAMERA_BUF_HEAP_H
#define CAMERA_BUFFER_MEMORY_CAMERA_BUF_HEAP_H

#include <map>
#include <string>
#include <vector>

#include "memory/camera_buf_heap_base.h"
#include "memory/unique_fd.h"

namespace HalCamera {

class CameraBufHeap : public CameraBufHeapBase {
public:
    static CameraBufHeap& Instance();

    // On success the buffer holds a new DMA-buf of its size, marked BUF_STATE_HEAP_FD.
    int32_t AllocFd(Buffer& buffer, const Usage& usage) override;
    int32_t FreeFd(Buffer& buffer) override;
    // Direction 0 invalidates for the CPU; any other cleans for the device.
    int32_t SyncCache(const Buffer& buffer, SyncDirection direction) const override;
    void CreateShareAttrFd() override;

    void GetDmaBufHeapNames(const Usage& usage, std::vector<std::string>& heapNames) const;

private:
    CameraBufHeap() = default;
    ~CameraBufHeap() override = default;

    // -1 with the system's reason in openError when the node does not open.
    int32_t OpenDmaBufHeap(const std::string& heapName, int& openError);
    int32_t AllocSingleHeapFd(Buffer& buffer, const Usage& usage, const std::string& heapName);
    uint32_t HeapFlags(const Usage& usage) const;

    std::map<std::string, UniqueFd> m_heapFds;  // heap name -> open heap device, guarded by m_mutex
};

}  // namespace HalCamera

#endif

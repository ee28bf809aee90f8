// The process-wide DMA-buf heap allocator.
#ifndef CAMERA_BUFFER_MEMORY_CAMERA_BUF_HEAP_H
#define CAMERA_BUFFER_MEMORY_CAMERA_BUF_HEAP_H

#include "memory/camera_buf_heap_base.h"

namespace HalCamera {

class CameraBufHeap : public CameraBufHeapBase {
public:
    static CameraBufHeap& Instance();

private:
    CameraBufHeap() = default;
};

}  // namespace HalCamera

#endif

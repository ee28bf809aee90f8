// A pool that carves items out of one pool buffer, as the pool manager sees it.
#ifndef CAMERA_BUFFER_MEMORY_POOL_I_MEMORY_POOL_H
#define CAMERA_BUFFER_MEMORY_POOL_I_MEMORY_POOL_H

#include <cstdint>
#include <memory>

#include "camera_buf_info.h"
#include "icamera_buffer.h"

namespace HalCamera {

class Buffer;

class IMemoryPool {
public:
    virtual ~IMemoryPool() = default;
    // Once, before the pool is published: nothing else may run on it.
    virtual int32_t Start(MemAlloctorType allocatorType, MemAllocAlgoType algoType, int32_t allocMinSize) = 0;
    // Refuses new items; frees go on.
    virtual int32_t Stop() = 0;
    virtual int32_t AllocMemoryItem(Buffer& buffer) = 0;
    virtual int32_t FreeMemoryItem(const Buffer& buffer) = 0;
    // True once the pool is stopped and empty; no item can be claimed after.
    virtual bool CheckRelease() = 0;
    virtual void DumpMemoryPoolInfo() = 0;
    // Identity of the object, not equality of contents.
    virtual bool CheckSamePoolBuf(const std::shared_ptr<ICameraBuffer>& buffer) const = 0;
};

}  // namespace HalCamera

#endif

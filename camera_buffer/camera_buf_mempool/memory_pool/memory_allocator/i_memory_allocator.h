// The sub-allocator a memory pool uses to place its items: it works on byte
// offsets and sizes within the pool and never touches the pool's memory.
#ifndef CAMERA_BUFFER_MEMORY_ALLOCATOR_I_MEMORY_ALLOCATOR_H
#define CAMERA_BUFFER_MEMORY_ALLOCATOR_I_MEMORY_ALLOCATOR_H

#include <cstdint>

namespace HalCamera {

class IMemoryAllocator {
public:
    virtual ~IMemoryAllocator() = default;
    // Must succeed before any other operation; not synchronised with them.
    virtual int32_t InitMemoryInfo(uint64_t size, int32_t allocMinSize) = 0;
    // Byte offset of the claimed range, or ULONG_MAX.
    virtual uint64_t Alloc(uint64_t size) = 0;
    virtual int32_t Free(uint64_t offset, uint64_t size) = 0;
    virtual int32_t GetMinAllocOrder() = 0;
    // True when everything is free; stops further allocations either way.
    virtual bool CheckAllItemClear() = 0;
    virtual void DumpMemoryAllocInfo(bool dumpBitmap) = 0;
};

}  // namespace HalCamera

#endif

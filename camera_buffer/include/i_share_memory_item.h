// One block of memory handed out by the host's share-memory module (pool
// indices 1 to 10), and the two callbacks through which the library asks the
// module for a block and gives it back. The module implements the item and
// owns its destruction: the library only drops the shared reference the
// allocation callback returned.
#ifndef I_SHARE_MEMORY_ITEM_H
#define I_SHARE_MEMORY_ITEM_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "camera_buffer_export.h"

namespace HalCamera {

class CAMERA_BUFFER_EXPORT IShareMemoryItem {
public:
    // The slots are fixed by the module's layout; the library never calls
    // the reserved ones.
    virtual uint64_t GetVirtAddr() = 0;
    virtual void ReservedSlot1() {}
    // Address of the block on camera device 257; the module's key to free it.
    virtual uint32_t GetSpecialIova() = 0;
    // Address of the block on camera device 256.
    virtual uint32_t GetDevIova() = 0;
    virtual void ReservedSlot4() {}
    // Offset of the block inside the module's shared memory.
    virtual uint32_t GetMemOffset() = 0;
    virtual void ReservedSlot6() {}
    // Descriptor of the module's shared memory; it stays the module's.
    virtual int32_t GetFd() = 0;
    virtual bool IsValid() = 0;

protected:
    IShareMemoryItem() = default;
    ~IShareMemoryItem() = default;
    IShareMemoryItem(const IShareMemoryItem&) = default;
    IShareMemoryItem& operator=(const IShareMemoryItem&) = default;
};

// (pool index, requestor name, size in bytes) -> the block, or empty.
using ShareMemAllocCb = std::function<std::shared_ptr<IShareMemoryItem>(uint32_t, std::string, uint32_t)>;
// (the block's device-257 address) -> status.
using ShareMemFreeCb = std::function<int32_t(uint32_t)>;

}  // namespace HalCamera

#endif

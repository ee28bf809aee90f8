// The device addresses of a pool buffer as its items use them, counted from
// the descriptor's first byte. The ones the pool buffer has at Start are
// read once then; one it gains later is read on an item's first miss, so that
// allocating an item never takes the pool buffer's locks. Owned by the pool,
// pointed at by its items; it does not keep the pool buffer alive.
#ifndef CAMERA_BUFFER_MEMORY_POOL_POOL_DEVICE_ADDRESSES_H
#define CAMERA_BUFFER_MEMORY_POOL_POOL_DEVICE_ADDRESSES_H

#include <cstdint>
#include <memory>
#include <vector>

#include "icamera_buffer.h"

namespace HalCamera {

class Buffer;

// The device address a pool buffer has for a type, without mapping one. The
// library's own buffers answer for a region cut from another only through
// their root; the pool's creator knows which kind it holds.
using MappedIovaLookup = uint64_t (*)(ICameraBuffer& poolBuf, uint32_t devType);

// Asks the pool buffer's GetIova with map-if-needed false: for a buffer that is
// not the library's own, which maps nothing then (a region of the library's
// own would map through its root).
uint64_t IovaWithoutMapping(ICameraBuffer& poolBuf, uint32_t devType);

class PoolDeviceAddresses {
public:
    struct Entry {
        uint32_t devType = 0;
        uint64_t iova = 0;         // 0: the pool buffer has none
        uint64_t mappingSize = 0;  // 0 where the pool buffer reports none
    };

    PoolDeviceAddresses(const std::shared_ptr<ICameraBuffer>& poolBuf, uint64_t poolOffset,
                        MappedIovaLookup mappedIova);

    // Enters what the pool buffer had at Start into an item.
    void EnterInitial(Buffer& item) const;
    // Reads the pool buffer's address of a type as it is now, maps nothing,
    // and enters it into the item; 0 when the pool buffer has none.
    uint64_t Learn(Buffer& item, uint32_t devType) const;

private:
    Entry Read(ICameraBuffer& poolBuf, uint32_t devType) const;
    static void Enter(Buffer& item, const Entry& entry);

    std::weak_ptr<ICameraBuffer> m_poolBuf;
    MappedIovaLookup m_mappedIova;
    uint64_t m_poolOffset;        // of the pool buffer's first byte inside the descriptor
    std::vector<Entry> m_initial;  // constant after construction: read without a lock
};

}  // namespace HalCamera

#endif

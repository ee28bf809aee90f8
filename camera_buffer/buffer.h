// The internal state of one camera buffer: usage, geometry, memory, the
// addresses it is reachable under and the marks of what it holds. A Buffer
// maps or allocates nothing itself; the address manager does, and sets the
// state flags that its release reads.
#ifndef CAMERA_BUFFER_BUFFER_H
#define CAMERA_BUFFER_BUFFER_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "camera_buffer_device.h"
#include "i_share_memory_item.h"
#include "icamera_buffer.h"
#include "image_property.h"
#include "log/ffrt_mutex.h"
#include "log/record_shards.h"
#include "usage.h"

namespace HalCamera {

constexpr uint32_t BUF_STATE_APVA = 0x1;
constexpr uint32_t BUF_STATE_IOVA = 0x2;
constexpr uint32_t BUF_STATE_HEAP_FD = 0x4;
constexpr uint32_t BUF_STATE_PACKED_FD = 0x8;
constexpr uint32_t BUF_STATE_IMPORTED_FD = 0x10;
constexpr uint32_t BUF_STATE_OWN_ALLOC = 0x20;
constexpr uint32_t BUF_STATE_POOL_MEM = 0x40;
constexpr uint32_t BUF_STATE_AI_MAP = 0x80;

class ZevaWorkSpace;  // the NPU workspace of a buffer's NPU mapping
class PoolDeviceAddresses;

// A literal fits both a descriptor (int32_t) and a pool index (uint32_t): a
// constructor call names its source with one of these tags.
struct ImportedFdTag {
    explicit ImportedFdTag() = default;
};
struct PoolTag {
    explicit PoolTag() = default;
};
constexpr ImportedFdTag IMPORTED_FD{};
constexpr PoolTag FROM_POOL{};

class BufferBase {
public:
    virtual ~BufferBase() = default;
};

class Buffer : public Usage, public ImageProperty, public BufferBase {
public:
    // packed: takes over the description's descriptor.
    Buffer(const CameraBufInfo& info, const std::string& requestor);
    // clone
    Buffer(const std::shared_ptr<ICameraBuffer>& parent, const std::string& requestor);
    // split, geometry from the caller
    Buffer(const std::shared_ptr<ICameraBuffer>& parent, const InputBufInfo& region, const std::string& requestor);
    // split, geometry computed
    Buffer(const std::shared_ptr<ICameraBuffer>& parent, const SubBufInfo& region, const std::string& requestor);
    // own allocation
    Buffer(uint32_t width, uint32_t height, uint32_t format, uint64_t usage, const std::string& requestor);
    // imported descriptor; the descriptor stays with the caller
    Buffer(ImportedFdTag, int32_t fd, uint64_t size, const std::string& requestor);
    // pool by size
    Buffer(PoolTag, uint32_t poolIndex, uint64_t size, const std::string& requestor);
    // pool by parameters
    Buffer(PoolTag, uint32_t poolIndex, const BufferParam& param, const std::string& requestor);
    ~Buffer() override;

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Records the address for a camera device type (256..272).
    void SetIova(uint64_t iova, uint32_t devType);
    // Records a driver mapping on a device type: its address and the length
    // the driver left in the record, which the unmap of that mapping names.
    void UpdateIova(uint64_t iova, uint64_t mappingSize, uint32_t devType);
    // Forgets the mapping of a device type: its address becomes 0.
    void ClearIova(uint32_t devType);
    // The length of the mapping on a device type; 0 when it has none.
    uint64_t GetDeviceMappingSize(uint32_t devType) const;
    // The NPU workspace, made on first use from the buffer as it is then;
    // empty when it cannot be made.
    std::shared_ptr<ZevaWorkSpace> GetZevaWorkSpaceForMap();
    // A part of a memory pool: its memory and addresses are its pool's.
    bool IsPoolBuffer() const { return m_poolIndex != 0; }

    uint32_t m_poolIndex = 0;
    void* m_apva = nullptr;
    uint64_t m_phyAddr = 0;
    mutable FfrtMutex m_mutex;                         // guards the two tables; readers of a const Buffer lock it too
    std::unordered_map<uint32_t, uint64_t> m_iovaMap;  // device type -> device address
    int32_t m_sharedFd = -1;
    uint32_t m_offset = 0;
    // The bytes behind a caller's described descriptor in whole pages, read
    // once when it is packed; -1 for every other buffer, or when it cannot tell.
    int64_t m_descriptorBytes = -1;
    uint32_t m_state = 0;
    std::string m_requestor;
    std::shared_ptr<ICameraBuffer> m_parent;
    std::shared_ptr<ZevaWorkSpace> m_workspaces;
    bool m_valid = true;
    // A block of the share-memory module (pool indices 1 to 10), held until
    // it is freed with the key it was handed out under.
    std::shared_ptr<IShareMemoryItem> m_shareMemItem;
    uint32_t m_shareMemKey = 0;
    // A part of a library pool: where it learns the addresses its pool buffer
    // gains after it was cut. Its pool's, valid while the item holds pool memory.
    const PoolDeviceAddresses* m_poolDevices = nullptr;
    // Where the monitors keep this buffer's records: its maker thread's shard.
    const uint32_t m_recordShard = ThisThreadShardKey();

private:
    // device type -> length of the driver mapping made for it
    std::unordered_map<uint32_t, uint64_t> m_mappingSizes;
};

}  // namespace HalCamera

#endif

// The read-only description every camera buffer implements, and the plain
// records that describe a buffer to allocate or to cut out of another.
#ifndef CAMERA_BUF_INFO_H
#define CAMERA_BUF_INFO_H

#include <cstdint>

#include "camera_buffer_export.h"
#include "camera_buffer_status.h"

namespace HalCamera {

class CAMERA_BUFFER_EXPORT CameraBufInfo {
public:
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    virtual uint64_t GetUsage() const = 0;
    virtual uint32_t GetFormat() const = 0;
    virtual uint64_t GetSize() const = 0;
    virtual uint32_t GetOffset() const = 0;
    virtual uint32_t GetStride() const = 0;
    virtual uint32_t GetByteStride() const = 0;
    // The memory's descriptor, -1 when none. The buffer owns it (a split or
    // clone: its source; AllocCamBufferByFd: the caller who passed it): never
    // close it; dup it to keep it beyond the buffer's life.
    virtual int32_t GetSharedFd() const = 0;
    // The attribute region's descriptor, -1 when none. Own allocations share
    // one process-wide descriptor that lives as long as the process; a packed
    // buffer's is the one its description brought. Never close it.
    virtual int32_t GetShareAttrFd() const = 0;
    virtual int32_t GetVideoVariableInfoOffset() const = 0;
    virtual uint32_t GetUOffset() const = 0;
    virtual uint32_t GetVOffset() const = 0;
    virtual uint32_t GetUStride() const = 0;
    virtual uint32_t GetVStride() const = 0;
    virtual uint64_t GetInternalFormat() const = 0;
    virtual uint32_t GetQuzoBlockType() const = 0;
    virtual uint32_t GetQuzoHeaderYAddr() const = 0;
    virtual uint32_t GetQuzoHeaderYOffset() const = 0;
    virtual uint32_t GetQuzoHeaderYStride() const = 0;
    virtual uint32_t GetQuzoPayloadYAddr() const = 0;
    virtual uint32_t GetQuzoPayloadYOffset() const = 0;
    virtual uint32_t GetQuzoPayloadYStride() const = 0;
    virtual uint32_t GetQuzoHeaderCAddr() const = 0;
    virtual uint32_t GetQuzoHeaderCOffset() const = 0;
    virtual uint32_t GetQuzoHeaderCStride() const = 0;
    virtual uint32_t GetQuzoPayloadCAddr() const = 0;
    virtual uint32_t GetQuzoPayloadCOffset() const = 0;
    virtual uint32_t GetQuzoPayloadCStride() const = 0;
    virtual uint32_t GetQuzoScramble() const = 0;
    virtual ~CameraBufInfo() = default;
};

// Input of AllocCamBufferFromMemPool.
struct BufferParam {
    uint32_t width;
    uint32_t height;
    uint32_t format;
    uint64_t usage;
};

// A region of an existing buffer whose geometry the caller computed.
struct InputBufInfo {
    uint32_t width;
    uint32_t height;
    uint32_t format;
    uint64_t usage;
    uint32_t stride;
    uint64_t offset;  // byte offset inside the parent
    uint64_t size;
    uint32_t iova;  // the region's address on device 257, recorded without mapping
};

// A region whose geometry the library computes.
struct SubBufInfo {
    uint32_t width;
    uint32_t height;
    uint32_t format;
    uint64_t usage;
    uint64_t offset;  // byte offset inside the parent
};

enum MemAlloctorType : uint32_t {
    ALLOCATOR_TYPE_DYNAMIC_FIT = 0,  // the bitmap allocator
    ALLOCATOR_TYPE_MAX = 1,
};

enum MemAllocAlgoType : uint32_t {
    ALLOC_ALGO_FIRST_FIT = 0,
    ALLOC_ALGO_BEST_FIT = 1,
    AllOC_ALGO_MAX = 2,
};

enum SyncDirection : uint8_t {
    SYNC_DEVICE_TO_CPU = 0,  // invalidate
    SYNC_CPU_TO_DEVICE = 1,  // clean
};

enum CameraSysCacheId : uint32_t {
    CAMERA_SYS_CACHE_ID_0 = 0,
    CAMERA_SYS_CACHE_ID_1 = 1,
    CAMERA_SYS_CACHE_ID_2 = 2,
    CAMERA_SYS_CACHE_ID_NONE = 5,
};

}  // namespace HalCamera

#endif

// The buffer every caller holds, always through std::shared_ptr. Any thread
// may call any member at any time (camera_buffer_operator.h says what is
// serialised and how long sources live).
#ifndef ICAMERA_BUFFER_H
#define ICAMERA_BUFFER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera_buf_info.h"
#include "camera_buffer_export.h"
#include "zk_serializer.h"

namespace HalCamera {

class CAMERA_BUFFER_EXPORT ISerializable {
public:
    virtual ~ISerializable() = default;
    virtual std::unique_ptr<zk::ISerializer> GetSerializer() const = 0;
};

class CAMERA_BUFFER_EXPORT ICameraBuffer : public CameraBufInfo,
                                           public ISerializable,
                                           public std::enable_shared_from_this<ICameraBuffer> {
public:
    ~ICameraBuffer() override = default;

    virtual std::vector<uint32_t> GetOffsetVec() const = 0;
    // The CPU address of the buffer's first byte, mapped on first use; null
    // when it cannot be mapped.
    virtual void* GetApva() = 0;
    // The address on a camera device type (camera_buffer_device.h), 0 for a
    // failure or a type outside 256 to 272. With mapIfNeeded an own buffer is
    // mapped on first use; size 0 maps the buffer's own size. A split or clone
    // answers its source's address plus its offset; a pool part and type 257
    // are never mapped here.
    virtual uint64_t GetIova(uint32_t devType, uint32_t size, bool mapIfNeeded) = 0;
    // The length the default device mapped; maps the default device first when
    // it is not mapped yet. 0 for a failure.
    virtual uint64_t GetIovaSize() = 0;
    // Asked of the driver on first use; 0 for a failure.
    virtual uint64_t GetPhyAddr() = 0;
    virtual void* GetAshmemAttrAddr() const = 0;
    virtual void* GetVideoVariableInfoAddr() const = 0;
    virtual void SetWidth(uint32_t width) = 0;
    virtual void SetHeight(uint32_t height) = 0;
    virtual void SetUOffset(uint32_t offset) = 0;
    virtual void SetVOffset(uint32_t offset) = 0;
    virtual void SetFormat(uint32_t format) = 0;
    virtual void SetStride(uint32_t stride) = 0;
    virtual void SetByteStride(uint32_t byteStride) = 0;
    // Cache maintenance, invalidate before the CPU reads what a device wrote,
    // clean after the CPU wrote what a device reads: OK,
    // ERR_CAMERA_BUFFER_INVALID_PARAM when the usage calls for none (or, for
    // the ranges, the range is not inside the buffer), and
    // ERR_CAMERA_BUFFER_INVALID_OPERATION when the kernel refused.
    // An invalidate first waits for the write fences of the devices still
    // writing the memory (implicit fences on its DMA-buf), by the kernel's
    // sync or, on the user-space line loop, by polling the descriptor; a
    // range of 5 MiB or more goes to the camera driver, whose wait is its own.
    // A clean ends a CPU write and waits for nothing: ordering it before a
    // device reads is the caller's.
    virtual int32_t CacheInvalidate() const = 0;
    virtual int32_t CacheClean() const = 0;
    // Formats 269, 513 and 771 only; then cleans the cache.
    virtual void BlackenBuffer() {}
    // The range [offset, offset + size) of this buffer's own bytes: offset 0
    // is the byte at GetApva(), also for a split or a pool part, whose
    // GetOffset() into the descriptor is not added. offset + size must not
    // pass GetSize(), and each must be below 512 MiB; otherwise
    // ERR_CAMERA_BUFFER_INVALID_PARAM and nothing is maintained.
    virtual int32_t CacheInvalidateLocal(uint64_t offset, uint64_t size) const = 0;
    virtual int32_t CacheCleanLocal(uint64_t offset, uint64_t size) const = 0;
    virtual std::string GetRequestorName() const = 0;
    // Only CAMERA_DEVICE_SPECIAL_IOVA is taken; any other type is ignored.
    virtual void SetSpecialIova(uint32_t devType, uint32_t iova) = 0;
    // Wakes the system cache partition of the buffer's usage at that
    // priority: OK, or ERR_CAMERA_BUFFER_INVALID_OPERATION when the driver refused.
    virtual int32_t WakeUpSysCache(uint32_t value) const = 0;
};

}  // namespace HalCamera

#endif

// The buffer every caller holds, always through std::shared_ptr.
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
    virtual void* GetApva() = 0;
    // Device address on the camera device type; maps it first when needed and allowed.
    virtual uint64_t GetIova(uint32_t devType, uint32_t size, bool mapIfNeeded) = 0;
    virtual uint64_t GetIovaSize() = 0;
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
    virtual int32_t CacheInvalidate() const = 0;
    virtual int32_t CacheClean() const = 0;
    virtual void BlackenBuffer() {}
    virtual int32_t CacheInvalidateLocal(uint64_t offset, uint64_t size) const = 0;
    virtual int32_t CacheCleanLocal(uint64_t offset, uint64_t size) const = 0;
    virtual std::string GetRequestorName() const = 0;
    virtual void SetSpecialIova(uint32_t devType, uint32_t iova) = 0;
    virtual int32_t WakeUpSysCache(uint32_t value) const = 0;
};

}  // namespace HalCamera

#endif

// The geometry every buffer carries; the format calculators fill it.
#ifndef CAMERA_BUFFER_IMAGE_PROPERTY_H
#define CAMERA_BUFFER_IMAGE_PROPERTY_H

#include <cstdint>
#include <vector>

#include "camera_buf_info.h"

namespace HalCamera {

class ImageProperty {
public:
    // Copies fields width to quzoScramble; a width or height of 0 becomes 1.
    explicit ImageProperty(const CameraBufInfo& info);
    // A region of parent: geometry from the record, plane strides and offsets
    // from the parent.
    ImageProperty(const CameraBufInfo& parent, const InputBufInfo& region);
    // A width or height of 0 becomes 1.
    ImageProperty(uint32_t width, uint32_t height, uint32_t format);
    virtual ~ImageProperty() = default;

    const std::vector<uint32_t>& GetOffsetVec() const { return offsetVec; }

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
    uint64_t size = 0;
    uint32_t stride = 0;
    uint32_t byteStride = 0;
    uint32_t uStride = 0;
    uint32_t vStride = 0;
    uint32_t uOffset = 0;
    uint32_t vOffset = 0;
    uint64_t internalFormat = 0;
    uint32_t quzoBlockType = 0;
    uint32_t quzoHeaderYAddr = 0;
    uint32_t quzoHeaderYOffset = 0;
    uint32_t quzoHeaderYStride = 0;
    uint32_t quzoPayloadYAddr = 0;
    uint32_t quzoPayloadYOffset = 0;
    uint32_t quzoPayloadYStride = 0;
    uint32_t quzoHeaderCAddr = 0;
    uint32_t quzoHeaderCOffset = 0;
    uint32_t quzoHeaderCStride = 0;
    uint32_t quzoPayloadCAddr = 0;
    uint32_t quzoPayloadCOffset = 0;
    uint32_t quzoPayloadCStride = 0;
    uint32_t quzoScramble = 0;
    std::vector<uint32_t> offsetVec;
};

}  // namespace HalCamera

#endif

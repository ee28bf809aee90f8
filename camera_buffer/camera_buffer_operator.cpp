/*
 * Checks each request, builds a CameraBuffer through the constructor that fits its source, and
 * hands it out as a shared ICameraBuffer. The paths that allocate or take a descriptor ask IsValid
 * afterwards and give null when it fails, while pack, clone and split return the object without
 * that test. Both splits measure the region against the source first, so a region out of range
 * constructs nothing. The two Calc functions build no buffer and take their answers from
 * ImageFormatCalc. No state is kept here between calls.
 */
#include "camera_buffer_operator.h"

#include <limits>

#include "camera_buffer.h"
#include "image_format/image_format_calc.h"
#include "log/hal_log.h"
#include "usage.h"

HAL_LOG_TAG("CameraBufferOperator");

namespace HalCamera {
namespace {

// A buffer whose memory or mapping failed is dropped at once: its destructor gives back what it took.
std::shared_ptr<ICameraBuffer> ValidOrEmpty(std::shared_ptr<CameraBuffer> buffer)
{
    // The move passes the one reference on to the interface pointer; in the null case the
    // parameter still holds it and lets it go with the call.
    return buffer->IsValid() ? std::shared_ptr<ICameraBuffer>(std::move(buffer)) : nullptr;
}

// The region must lie in the source, and its first byte must be expressible
// as a 32-bit offset inside the descriptor.
bool IsRegionOfSource(const ICameraBuffer& source, uint64_t offset, uint64_t size)
{
    uint64_t sourceSize = source.GetSize();
    // The single bounds come before the sum, so a huge offset is turned away before the addition
    // could wrap back into range. With a source of 4096 bytes, offset 4096 and size 1 pass both
    // bounds and fail on the sum 4097.
    bool inside = size != 0 && size <= sourceSize && offset <= sourceSize && offset + size <= sourceSize;
    // Taking the source's offset off the limit tests the total without forming it: a source at
    // 4096 admits region offsets up to 4294963199.
    return inside && offset <= std::numeric_limits<uint32_t>::max() - source.GetOffset();
}

// The size the region's buffer will have: the layout rounds it up to whole pages.
uint64_t LaidOutSize(const SubBufInfo& region)
{
    ImageProperty layout(region.width, region.height, region.format);
    // A refused layout becomes 0, which IsRegionOfSource rejects as an empty region, so
    // SplitCamBufferEx needs no separate failure test.
    return ImageFormatCalc::Calc(Usage(region.usage), layout) == OK ? layout.size : 0;
}

}  // namespace

std::shared_ptr<ICameraBuffer> CameraBufferOperator::AllocCamBuffer(uint32_t width, uint32_t height, uint32_t format,
                                                                    uint64_t usage, std::string requestor)
{
    return ValidOrEmpty(std::make_shared<CameraBuffer>(width, height, format, usage, requestor));
}

std::shared_ptr<ICameraBuffer> CameraBufferOperator::AllocCamBufferByFd(int32_t fd, uint32_t size,
                                                                        std::string requestor)
{
    // Descriptor 0 is valid, so only negative ones are refused. A refusal leaves the descriptor
    // open with the caller.
    if (fd < 0 || size == 0) {
        CAM_LOGE("AllocCamBufferByFd<71>: [%{public}s]%{public}s param error, size(%{public}u), fd(%{public}d)",
                 LOG_MODULE_CBA, "AllocCamBufferByFd", size, fd);
        return nullptr;
    }
    return ValidOrEmpty(std::make_shared<CameraBuffer>(fd, size, requestor));
}

std::shared_ptr<ICameraBuffer> CameraBufferOperator::PackCamBuffer(const CameraBufInfo& info, std::string requestor)
{
    return std::make_shared<CameraBuffer>(info, requestor);
}

std::shared_ptr<ICameraBuffer> CameraBufferOperator::CloneCamBuffer(std::shared_ptr<ICameraBuffer> inBuffer,
                                                                    std::string requestor)
{
    CAM_CHECK_RETURN_RET("CloneCamBuffer<88>", inBuffer == nullptr, nullptr);
    return std::make_shared<CameraBuffer>(inBuffer, requestor);
}

std::shared_ptr<ICameraBuffer> CameraBufferOperator::SplitCamBuffer(std::shared_ptr<ICameraBuffer> bulkBuffer,
                                                                    InputBufInfo inputBufInfo, std::string requestor)
{
    // Must precede the region test, which dereferences the source.
    CAM_CHECK_RETURN_RET("SplitCamBuffer<95>", bulkBuffer == nullptr, nullptr);
    // The offset counts from the source's first byte, not the descriptor's, so a split of a split
    // is given in the inner buffer's own coordinates.
    if (!IsRegionOfSource(*bulkBuffer, inputBufInfo.offset, inputBufInfo.size)) {
        CAM_LOGE(
            "SplitCamBuffer<102>: [%{public}s]Invalild split input! split size(%{public}lu), offset(%{public}lu), "
            "totalsize(%{public}zu),splitSrcName(%{public}s)",
            LOG_MODULE_CBA, inputBufInfo.size, inputBufInfo.offset, static_cast<size_t>(bulkBuffer->GetSize()),
            bulkBuffer->GetRequestorName().c_str());
        return nullptr;
    }
    return std::make_shared<CameraBuffer>(bulkBuffer, inputBufInfo, requestor);
}

std::shared_ptr<ICameraBuffer> CameraBufferOperator::SplitCamBufferEx(std::shared_ptr<ICameraBuffer> bulkBuffer,
                                                                      const SubBufInfo& subBufInfo,
                                                                      std::string requestor)
{
    CAM_CHECK_RETURN_RET("SplitCamBufferEx<112>", bulkBuffer == nullptr, nullptr);
    // This size serves only the range test and the log; the constructor receives the description
    // itself.
    uint64_t size = LaidOutSize(subBufInfo);
    if (!IsRegionOfSource(*bulkBuffer, subBufInfo.offset, size)) {
        CAM_LOGE(
            "SplitCamBufferEx<121>: [%{public}s]Invalild splitex input! split size(%{public}lu), "
            "offset(%{public}lu), totalsize(%{public}zu),splitSrcName(%{public}s)",
            LOG_MODULE_CBA, size, subBufInfo.offset, static_cast<size_t>(bulkBuffer->GetSize()),
            bulkBuffer->GetRequestorName().c_str());
        return nullptr;
    }
    return std::make_shared<CameraBuffer>(bulkBuffer, subBufInfo, requestor);
}

// The height is accepted but left unnamed, because it plays no part in the stride.
uint32_t CameraBufferOperator::CalcImageStride(uint32_t width, uint32_t, uint32_t format, uint64_t usage)
{
    return ImageFormatCalc::GetStride(width, format, Usage(usage));
}

uint64_t CameraBufferOperator::CalcImageSize(uint32_t width, uint32_t height, uint32_t format, uint64_t usage)
{
    return ImageFormatCalc::GetSize(width, height, format, Usage(usage));
}

}  // namespace HalCamera

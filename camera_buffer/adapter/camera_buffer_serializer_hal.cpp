/*
 * Flattens a camera buffer into memory supplied by the caller: total byte size, five geometry
 * words, then the pixel bytes. GetSerializeSize tells how much room the record takes, and
 * Serialize writes it from info.index onwards. Each successful copy moves that index, so the order
 * of the writes is the layout of the record. The buffer is held weakly and locked for the length
 * of each call.
 */
#include "adapter/camera_buffer_serializer_hal.h"

#include <cerrno>
#include <cstring>

#include "log/hal_log.h"
#include "log/hal_log_fixed.h"
#include "securec.h"

HAL_LOG_TAG("CameraBufferSerializerHal");

namespace HalCamera {
namespace {

constexpr const char SHARED_TAG[] = "IPS_PLATFORM";
constexpr unsigned int SHARED_DOMAIN = 0xD002BA6;
constexpr int SHARED_LINE = 136;

// Copies count bytes at info.index; refuses before copying when the index is
// already past the end.
errno_t CopyAtIndex(zk::SerializeInfo& info, const void* source, uint64_t count)
{
    if (info.buffer == nullptr) {
        return EINVAL;
    }
    // Without this test the unsigned subtraction below would wrap to a huge room. An index equal
    // to the size passes and leaves a room of 0, which memcpy_s refuses for a non-empty copy.
    if (info.index > info.size) {
        return ERANGE;
    }
    errno_t ret = memcpy_s(info.buffer + info.index, info.size - info.index, source, count);
    // The index moves only on success, so after a failure it still marks the start of the field
    // that did not fit.
    if (ret == EOK) {
        info.index += count;
    }
    return ret;
}

errno_t WriteField(zk::SerializeInfo& info, const void* value, size_t width, const char* name)
{
    errno_t ret = CopyAtIndex(info, value, width);
    if (ret != EOK) {
        HAL_LOG_FIXED_ERROR(SHARED_TAG, SHARED_DOMAIN,
                            "%{public}s:%{public}d %{public}s() name=%{public}s memcpy_s return %{public}d! "
                            "index=%{public}zu, count=%{public}zu, size=%{public}zu",
                            "serialize", SHARED_LINE, "Serialize", name, ret, static_cast<size_t>(info.index),
                            width, static_cast<size_t>(info.size));
    }
    return ret;
}

}  // namespace

CameraBufferSerializerHal::CameraBufferSerializerHal(std::weak_ptr<ICameraBuffer> cameraBuffer)
    : m_cameraBuffer(std::move(cameraBuffer))
{
}

void CameraBufferSerializerHal::GetSerializeSize(uint64_t& size) const
{
    std::shared_ptr<ICameraBuffer> buffer = m_cameraBuffer.lock();
    if (buffer != nullptr) {
        // Adds to the caller's total instead of replacing it, and adds nothing once the buffer is
        // gone. The header is 8 bytes of size plus five 4-byte words, 28 in all, so a buffer of
        // 1000 bytes adds 1028.
        size += HEADER_SIZE + buffer->GetSize();
    }
}

int32_t CameraBufferSerializerHal::Serialize(zk::SerializeInfo& info) const
{
    std::shared_ptr<ICameraBuffer> buffer = m_cameraBuffer.lock();
    if (buffer == nullptr) {
        CAM_LOGE("Serialize<24>: the camera buffer is gone, nothing to serialize");
        return EINVAL;
    }
    const uint64_t dataSize = buffer->GetSize();
    const uint32_t geometry[] = {buffer->GetWidth(), buffer->GetHeight(), buffer->GetFormat(), buffer->GetStride(),
                                 buffer->GetByteStride()};
    // Used for logging only; the order must match the geometry array, as one index serves both.
    static const char* const GEOMETRY_NAMES[] = {"m_cameraBuffer.GetWidth()", "m_cameraBuffer.GetHeight()",
                                                 "m_cameraBuffer.GetFormat()", "m_cameraBuffer.GetStride()",
                                                 "m_cameraBuffer.GetByteStride()"};
    // The loop stops at the first failure, and fields already written stay in the output with the
    // index after them. WriteField has logged the failure by then.
    errno_t ret = WriteField(info, &dataSize, sizeof(dataSize), "m_cameraBuffer.GetSize()");
    for (size_t i = 0; i < sizeof(geometry) / sizeof(geometry[0]) && ret == EOK; ++i) {
        ret = WriteField(info, &geometry[i], sizeof(geometry[i]), GEOMETRY_NAMES[i]);
    }
    if (ret != EOK) {
        return ret;
    }
    // Uses the same dataSize as the header, so the stored size and the copied byte count agree.
    ret = CopyAtIndex(info, buffer->GetApva(), dataSize);
    if (ret != EOK) {
        uint64_t room = (info.index > info.size) ? 0 : info.size - info.index;
        CAM_LOGE("Serialize<37>: memcpy_s return %{public}d! bufferSize=%{public}zu, dataSize=%{public}zu", ret,
                 static_cast<size_t>(room), static_cast<size_t>(dataSize));
    }
    return ret;
}

int32_t CameraBufferSerializerHal::Deserialize(zk::DeserializeInfo&)
{
    return 0;
}

}  // namespace HalCamera

// Cache maintenance and blackening of one camera buffer's own bytes.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "ashmem_attr_operator.h"
#include "camera_buffer.h"
#include "camera_buffer_formats.h"
#include "log/hal_log.h"
#include "memory/camera_cache.h"
#include "memory/descriptor_extent.h"

HAL_LOG_TAG("CameraBuffer");

namespace HalCamera {
namespace {

constexpr uint64_t LOCAL_RANGE_LIMIT = 0x20000000;
constexpr uint8_t BLACK_LUMA = 0x00;
constexpr uint8_t BLACK_CHROMA = 0x80;
constexpr uint16_t BLACK_CHROMA_16BIT = 0x8000;

bool IsInside(uint64_t offset, uint64_t length, uint64_t size)
{
    return offset < LOCAL_RANGE_LIMIT && length < LOCAL_RANGE_LIMIT && offset + length <= size;
}

}  // namespace

// A description of only the start of its descriptor does not: the whole
// descriptor's sync would reach bytes not its own.
bool CameraBuffer::CoversWholeDescriptor() const
{
    return m_geometry.root == nullptr && !IsPoolBuffer() && m_geometry.inDescriptor == 0 &&
           ReachesDescriptorEnd(m_descriptorBytes, size);
}

void* CameraBuffer::OwnCpuMapping() const
{
    std::lock_guard<FfrtMutex> lock(m_addressMutex);
    return m_apva;
}

CacheRange CameraBuffer::RangeOf(uint64_t offset, uint64_t length) const
{
    CacheRange range;
    auto* first = static_cast<uint8_t*>(Apva());
    range.cpuAddress = (first == nullptr) ? nullptr : first + offset;
    range.fdOffset = m_geometry.inDescriptor + offset;
    range.length = length;
    return range;
}

// A buffer that is only part of its descriptor maintains its own bytes, not the descriptor's:
// invalidating the rest would drop what the CPU wrote there and has not cleaned yet.
int32_t CameraBuffer::CacheInvalidate() const
{
    if (CoversWholeDescriptor()) {
        return CameraCache::CacheInvalidate(*this, *this, OwnCpuMapping());
    }
    return CameraCache::CacheInvalidateLocal(*this, *this, RangeOf(0, size));
}

int32_t CameraBuffer::CacheClean() const
{
    if (CoversWholeDescriptor()) {
        return CameraCache::CacheClean(*this, *this, OwnCpuMapping());
    }
    return CameraCache::CacheCleanLocal(*this, *this, RangeOf(0, size));
}

int32_t CameraBuffer::CacheInvalidateLocal(uint64_t offset, uint64_t length) const
{
    if (!IsInside(offset, length, size)) {
        CAM_LOGE(
            "CacheInvalidateLocal<258>: [%{public}s]invalid input for flush local cache! insize(%{public}lu), "
            "inoffset(%{public}lu), totalsize(%{public}zu), requestor(%{public}s)",
            LOG_MODULE_CBA, length, offset, static_cast<size_t>(size), m_requestor.c_str());
        return ERR_CAMERA_BUFFER_INVALID_PARAM;
    }
    return CameraCache::CacheInvalidateLocal(*this, *this, RangeOf(offset, length));
}

int32_t CameraBuffer::CacheCleanLocal(uint64_t offset, uint64_t length) const
{
    if (!IsInside(offset, length, size)) {
        CAM_LOGE(
            "CacheCleanLocal<270>: [%{public}s]invalid input for clean local cache! insize(%{public}lu), "
            "inoffset(%{public}lu), totalsize(%{public}zu), requestor(%{public}s)",
            LOG_MODULE_CBA, length, offset, static_cast<size_t>(size), m_requestor.c_str());
        return ERR_CAMERA_BUFFER_INVALID_PARAM;
    }
    return CameraCache::CacheCleanLocal(*this, *this, RangeOf(offset, length));
}

void CameraBuffer::BlackenBuffer()
{
    if (format != FORMAT_NV21 && format != FORMAT_NV12 && format != FORMAT_P010_CRCB) {
        CAM_LOGE("BlackenBuffer<246>: unsupported format, Format = %{public}d", format);
        return;
    }
    auto* bytes = static_cast<uint8_t*>(GetApva());
    if (bytes == nullptr) {
        return;  // nothing to write through, so nothing to mark or clean either
    }
    FillBlack(bytes);
    MarkUncompressed();
    (void)CacheClean();
}

void CameraBuffer::FillBlack(uint8_t* bytes)
{
    if (format != FORMAT_P010_CRCB) {
        std::memset(bytes, BLACK_CHROMA, size);
        std::memset(bytes, BLACK_LUMA, std::min<uint64_t>(static_cast<uint64_t>(height) * stride, size));
        return;
    }
    std::memset(bytes, 0, size);
    // The chroma plane holds half as many bytes as the luma plane. Its start
    // comes from the layout only when the library laid out this buffer: a
    // layout taken from a parent or a description need not describe these
    // bytes, so the plane then follows the luma rows.
    const uint64_t lumaBytes = 2ULL * height * stride;
    const uint64_t chromaStart = std::min<uint64_t>(m_layoutIsOwn ? uOffset : lumaBytes, size);
    const uint64_t chromaBytes = std::min<uint64_t>(lumaBytes / 2, size - chromaStart);
    for (uint64_t at = chromaStart; at + sizeof(uint16_t) <= chromaStart + chromaBytes; at += sizeof(uint16_t)) {
        std::memcpy(bytes + at, &BLACK_CHROMA_16BIT, sizeof(uint16_t));
    }
}

void CameraBuffer::MarkUncompressed()
{
    std::shared_ptr<ICameraBuffer> self = weak_from_this().lock();
    if (self != nullptr) {
        AshmemAttrOperator::SetFbcType(self, AshmemAttrOperator::FBC_TYPE_NONE);
    }
}

}  // namespace HalCamera

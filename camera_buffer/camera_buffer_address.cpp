// The address getters: own addresses are requested on first use under the
// buffer's address lock; a buffer with a parent asks the root of its chain
// instead, with no lock held, so a chain of splits never waits on itself.
#include <mutex>

#include "camera_buffer.h"
#include "log/hal_log.h"
#include "memory/buffer_address_mgr.h"
#include "memory/camera_buf_heap.h"

HAL_LOG_TAG("CameraBuffer");

namespace HalCamera {
namespace {
constexpr uint32_t NPU_CORE_DEVICE_TYPE = 271;
constexpr uint32_t NPU_ARCH_DEVICE_TYPE = 272;

uint64_t OffsetUnlessZero(uint64_t address, uint64_t offset)
{
    return (address == 0) ? 0 : address + offset;
}
}  // namespace

void* CameraBuffer::GetApva()
{
    if (m_addressRoot != nullptr) {
        auto* base = static_cast<uint8_t*>(m_addressRoot->GetApva());
        return (base == nullptr) ? nullptr : base + m_offsetInRoot;
    }
    std::lock_guard<FfrtMutex> lock(m_addressMutex);
    // A pool's part has its pool's address or none: mapping the shared
    // descriptor would map the whole pool, not this part.
    if (m_apva == nullptr && (IsPoolBuffer() || BufferAddressMgr::RequestApva(*this, *this) != OK)) {
        return nullptr;
    }
    return static_cast<uint8_t*>(m_apva) + m_offset;
}

void* CameraBuffer::Apva() const
{
    return const_cast<CameraBuffer*>(this)->GetApva();
}

uint64_t CameraBuffer::GetPhyAddr()
{
    if (m_addressRoot != nullptr) {
        return OffsetUnlessZero(m_addressRoot->GetPhyAddr(), m_offsetInRoot);
    }
    std::lock_guard<FfrtMutex> lock(m_addressMutex);
    if (m_phyAddr == 0 && BufferAddressMgr::RequestPhyAddr(*this, *this) != OK) {
        return 0;
    }
    return OffsetUnlessZero(m_phyAddr, m_offset);
}

uint64_t CameraBuffer::TableEntry(uint32_t devType) const
{
    std::lock_guard<FfrtMutex> lock(m_mutex);
    auto entry = m_iovaMap.find(devType);
    return (entry == m_iovaMap.end()) ? 0 : entry->second;
}

uint64_t CameraBuffer::GetIova(uint32_t devType, uint32_t size, bool mapIfNeeded)
{
    if (devType < CAMERA_DEVICE_TYPE_MIN || devType > CAMERA_DEVICE_TYPE_MAX) {
        CAM_LOGE("GetIova<136>: [%{public}s]Invalid request for iova, please check! devType(%{public}x)",
                 LOG_MODULE_CBA, devType);
        return 0;
    }
    if (devType == NPU_CORE_DEVICE_TYPE && CameraBufHeap::Instance().GetAiCoreUseApVa()) {
        return reinterpret_cast<uintptr_t>(GetApva());
    }
    // Entered from outside, or by the NPU mapping: never mapped here.
    bool isForeignEntry =
        devType == CAMERA_DEVICE_TYPE_SPECIAL || devType == NPU_CORE_DEVICE_TYPE || devType == NPU_ARCH_DEVICE_TYPE;
    if (isForeignEntry) {
        uint64_t entry = TableEntry(devType);
        if (entry == 0 && devType != CAMERA_DEVICE_TYPE_SPECIAL) {
            CAM_LOGE("GetIova<136>: [%{public}s]Invalid request for iova, please check! devType(%{public}x)",
                     LOG_MODULE_CBA, devType);
        }
        return OffsetUnlessZero(entry, AddressOffset());
    }
    if (m_addressRoot != nullptr) {
        return OffsetUnlessZero(m_addressRoot->GetIova(devType, size, mapIfNeeded), m_offsetInRoot);
    }
    return OwnIova(devType, size, mapIfNeeded);
}

uint64_t CameraBuffer::OwnIova(uint32_t devType, uint32_t size, bool mapIfNeeded)
{
    // A mapped type is answered from the table alone; only a first mapping waits for the address lock.
    uint64_t iova = TableEntry(devType);
    // A pool's part answers from the addresses it copied from its pool.
    if (iova != 0 || !mapIfNeeded || IsPoolBuffer()) {
        return OffsetUnlessZero(iova, m_offset);
    }
    std::lock_guard<FfrtMutex> lock(m_addressMutex);
    iova = TableEntry(devType);
    if (iova == 0) {
        if (BufferAddressMgr::RequestIova(*this, *this, devType, size) != OK) {
            return 0;  // the table may hold nothing useful after a refused mapping: no second look
        }
        iova = TableEntry(devType);
    }
    return OffsetUnlessZero(iova, m_offset);
}

uint64_t CameraBuffer::DefaultDeviceMappingSize() const
{
    return GetDeviceMappingSize(CAMERA_DEVICE_TYPE_DEFAULT);
}

uint64_t CameraBuffer::GetIovaSize()
{
    if (m_addressRoot != nullptr) {
        return m_addressRoot->GetIovaSize();
    }
    std::lock_guard<FfrtMutex> lock(m_addressMutex);
    if (DefaultDeviceMappingSize() == 0 &&
        (IsPoolBuffer() || BufferAddressMgr::RequestIova(*this, *this, CAMERA_DEVICE_TYPE_DEFAULT, 0) != OK)) {
        return 0;
    }
    return DefaultDeviceMappingSize();
}

}  // namespace HalCamera

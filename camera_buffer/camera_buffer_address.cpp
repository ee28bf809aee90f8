// The address getters: own addresses are requested on first use under the
// buffer's address lock; a buffer with a parent asks the root of its chain
// instead, with no lock held, so a chain of splits never waits on itself.
// Every address is a base address advanced by the buffer's geometry.
#include <algorithm>
#include <climits>
#include <mutex>

#include "camera_buf_mempool/memory_pool/pool_device_addresses.h"
#include "camera_buffer.h"
#include "log/hal_log.h"
#include "memory/buffer_address_mgr.h"
#include "memory/camera_buf_heap.h"

HAL_LOG_TAG("CameraBuffer");

namespace HalCamera {
namespace {

uint64_t OffsetUnlessZero(uint64_t address, uint64_t offset)
{
    return (address == 0) ? 0 : address + offset;
}
}  // namespace

void* CameraBuffer::GetApva()
{
    if (m_geometry.root != nullptr) {
        auto* base = static_cast<uint8_t*>(m_geometry.root->GetApva());
        return (base == nullptr) ? nullptr : base + m_geometry.inBase;
    }
    std::lock_guard<FfrtMutex> lock(m_addressMutex);
    // A pool's part has its pool's address or none: mapping the shared
    // descriptor would map the whole pool, not this part.
    if (m_apva == nullptr && (IsPoolBuffer() || BufferAddressMgr::RequestApva(*this, *this) != OK)) {
        return nullptr;
    }
    return static_cast<uint8_t*>(m_apva) + m_geometry.inBase;
}

void* CameraBuffer::Apva() const
{
    return const_cast<CameraBuffer*>(this)->GetApva();
}

uint64_t CameraBuffer::GetPhyAddr()
{
    if (m_geometry.root != nullptr) {
        return OffsetUnlessZero(m_geometry.root->GetPhyAddr(), m_geometry.inBase);
    }
    std::lock_guard<FfrtMutex> lock(m_addressMutex);
    if (m_phyAddr == 0 && BufferAddressMgr::RequestPhyAddr(*this, *this) != OK) {
        return 0;
    }
    return OffsetUnlessZero(m_phyAddr, m_geometry.inBase);
}

// Inline, like the next one: a mapped type is answered by this one table
// read, and a call per layer showed in the cost of every query.
inline uint64_t CameraBuffer::TableEntry(uint32_t devType) const
{
    std::lock_guard<FfrtMutex> lock(m_mutex);
    auto entry = m_iovaMap.find(devType);
    return (entry == m_iovaMap.end()) ? 0 : entry->second;
}

inline uint64_t CameraBuffer::StoredIova(uint32_t devType)
{
    uint64_t iova = TableEntry(devType);
    if (iova == 0 && m_poolDevices != nullptr) {
        iova = m_poolDevices->Learn(*this, devType);
    }
    return iova;
}

uint64_t CameraBuffer::MappedIova(uint32_t devType)
{
    if (devType == CAMERA_DEVICE_SPECIAL_IOVA || m_geometry.root == nullptr) {
        return GetIova(devType, 0, false);
    }
    uint64_t base = (m_rootBuffer != nullptr) ? m_rootBuffer->MappedIova(devType)
                                              : m_geometry.root->GetIova(devType, 0, false);
    return OffsetUnlessZero(base, m_geometry.inBase);
}

uint64_t CameraBuffer::MappedIovaOf(ICameraBuffer& buffer, uint32_t devType)
{
    auto* own = dynamic_cast<CameraBuffer*>(&buffer);
    return (own != nullptr) ? own->MappedIova(devType) : buffer.GetIova(devType, 0, false);
}

uint64_t CameraBuffer::GetIova(uint32_t devType, uint32_t size, bool mapIfNeeded)
{
    if (devType < CAMERA_DEVICE_TYPE_FIRST || devType > CAMERA_DEVICE_TYPE_LAST) {
        CAM_LOGE("GetIova<136>: [%{public}s]Invalid request for iova, please check! devType(%{public}x)",
                 LOG_MODULE_CBA, devType);
        return 0;
    }
    if (devType == CAMERA_DEVICE_NPU_CORE && CameraBufHeap::Instance().GetAiCoreUseApVa()) {
        return reinterpret_cast<uintptr_t>(GetApva());
    }
    // Entered from outside for this very buffer: never mapped, never asked of the root.
    if (devType == CAMERA_DEVICE_SPECIAL_IOVA) {
        return OffsetUnlessZero(StoredIova(devType), m_geometry.inSpecialBase);
    }
    // The root maps its whole buffer, so the one mapping covers every region cut from it.
    if (m_geometry.root != nullptr) {
        // The root would repeat the checks above with the same answers.
        uint64_t base = (m_rootBuffer != nullptr) ? m_rootBuffer->RootIova(devType)
                                                  : m_geometry.root->GetIova(devType, 0, true);
        return OffsetUnlessZero(base, m_geometry.inBase);
    }
    return OffsetUnlessZero(OwnIova(devType, size, mapIfNeeded), m_geometry.inBase);
}

uint64_t CameraBuffer::RootIova(uint32_t devType)
{
    return OffsetUnlessZero(OwnIova(devType, 0, true), m_geometry.inBase);
}

uint64_t CameraBuffer::OwnIova(uint32_t devType, uint32_t size, bool mapIfNeeded)
{
    // A mapped type is answered from the table alone; only a first mapping waits for the address lock.
    // A pool's part answers from its pool buffer's addresses and maps nothing.
    uint64_t iova = StoredIova(devType);
    if (iova != 0 || !mapIfNeeded || IsPoolBuffer()) {
        return iova;
    }
    std::lock_guard<FfrtMutex> lock(m_addressMutex);
    iova = TableEntry(devType);
    if (iova == 0 && BufferAddressMgr::RequestIova(*this, *this, devType, MappingSizeFor(size)) != OK) {
        return 0;  // the table may hold nothing useful after a refused mapping: no second look
    }
    return TableEntry(devType);
}

uint32_t CameraBuffer::MappingSizeFor(uint32_t size) const
{
    // The driver maps from the descriptor's first byte: a buffer that starts
    // later needs the mapping to reach its own end. 0 maps the whole descriptor.
    if (size == 0 || m_geometry.inDescriptor == 0) {
        return size;
    }
    const uint64_t end = m_geometry.inDescriptor + std::max<uint64_t>(size, this->size);
    return (end > UINT32_MAX) ? 0 : static_cast<uint32_t>(end);
}

uint64_t CameraBuffer::DefaultDeviceMappingSize() const
{
    return GetDeviceMappingSize(CAMERA_DEVICE_DEFAULT);
}

uint64_t CameraBuffer::GetIovaSize()
{
    if (m_geometry.root != nullptr) {
        return m_geometry.root->GetIovaSize();
    }
    std::lock_guard<FfrtMutex> lock(m_addressMutex);
    if (DefaultDeviceMappingSize() == 0) {
        if (IsPoolBuffer()) {
            (void)StoredIova(CAMERA_DEVICE_DEFAULT);  // its pool buffer's mapping, when it has gained one
        } else if (BufferAddressMgr::RequestIova(*this, *this, CAMERA_DEVICE_DEFAULT, 0) != OK) {
            return 0;
        }
    }
    return DefaultDeviceMappingSize();
}

}  // namespace HalCamera

#include "camera_buf_mempool/memory_pool/pool_device_addresses.h"

#include "buffer.h"
#include "log/heap_settings.h"
#include "usage.h"

namespace HalCamera {

uint64_t IovaWithoutMapping(ICameraBuffer& poolBuf, uint32_t devType)
{
    return poolBuf.GetIova(devType, 0, false);
}

PoolDeviceAddresses::PoolDeviceAddresses(const std::shared_ptr<ICameraBuffer>& poolBuf, uint64_t poolOffset,
                                         MappedIovaLookup mappedIova)
    : m_poolBuf(poolBuf), m_mappedIova(mappedIova), m_poolOffset(poolOffset)
{
    for (uint32_t devType = CAMERA_DEVICE_TYPE_FIRST; devType <= CAMERA_DEVICE_TYPE_LAST; ++devType) {
        Entry entry = Read(*poolBuf, devType);
        if (entry.iova != 0) {
            m_initial.push_back(entry);
        }
    }
}

PoolDeviceAddresses::Entry PoolDeviceAddresses::Read(ICameraBuffer& poolBuf, uint32_t devType) const
{
    Entry entry;
    entry.devType = devType;
    // NPU entries exist only for a usage the NPU maps; where the NPU reads
    // CPU addresses, type 271 is answered with one: no device address to copy.
    const bool npuEntry = devType == CAMERA_DEVICE_NPU_CORE || devType == CAMERA_DEVICE_NPU_ARCH;
    if (npuEntry && (!Usage(poolBuf.GetUsage()).IsNeedAiMap() ||
                     (devType == CAMERA_DEVICE_NPU_CORE && HeapSettings::Get().aiCoreUseApVa))) {
        return entry;
    }
    const uint64_t iova = m_mappedIova(poolBuf, devType);
    if (iova == 0) {
        return entry;
    }
    entry.iova = iova - m_poolOffset;
    // Asked only where the mapping exists: the size query maps when there is none.
    entry.mappingSize = (devType == CAMERA_DEVICE_DEFAULT) ? poolBuf.GetIovaSize() : 0;
    return entry;
}

void PoolDeviceAddresses::EnterInitial(Buffer& item) const
{
    for (const Entry& entry : m_initial) {
        Enter(item, entry);
    }
}

uint64_t PoolDeviceAddresses::Learn(Buffer& item, uint32_t devType) const
{
    std::shared_ptr<ICameraBuffer> poolBuf = m_poolBuf.lock();
    if (poolBuf == nullptr) {
        return 0;
    }
    const Entry entry = Read(*poolBuf, devType);
    if (entry.iova != 0) {
        Enter(item, entry);
    }
    return entry.iova;
}

void PoolDeviceAddresses::Enter(Buffer& item, const Entry& entry)
{
    if (entry.mappingSize == 0) {
        item.SetIova(entry.iova, entry.devType);
        return;
    }
    // The item answers its mapping size from the pool's, so that nothing
    // maps the shared descriptor again for it.
    item.UpdateIova(entry.iova, entry.mappingSize, entry.devType);
}

}  // namespace HalCamera

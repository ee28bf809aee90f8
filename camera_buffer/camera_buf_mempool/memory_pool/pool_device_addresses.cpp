#include "camera_buf_mempool/memory_pool/pool_device_addresses.h"

#include "buffer.h"
#include "camera_buffer.h"
#include "memory/cam_buf_ioctl.h"
#include "memory/camera_buf_heap.h"
#include "usage.h"

namespace HalCamera {
namespace {

// A buffer cut from another would map its root when asked through GetIova.
uint64_t MappedIovaOf(ICameraBuffer& buffer, uint32_t devType)
{
    auto* cameraBuffer = dynamic_cast<CameraBuffer*>(&buffer);
    return (cameraBuffer != nullptr) ? cameraBuffer->MappedIova(devType) : buffer.GetIova(devType, 0, false);
}

}  // namespace

PoolDeviceAddresses::PoolDeviceAddresses(const std::shared_ptr<ICameraBuffer>& poolBuf, uint64_t poolOffset)
    : m_poolBuf(poolBuf), m_poolOffset(poolOffset)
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
                     (devType == CAMERA_DEVICE_NPU_CORE && CameraBufHeap::Instance().GetAiCoreUseApVa()))) {
        return entry;
    }
    const uint64_t iova = MappedIovaOf(poolBuf, devType);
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
    iommu_format mapping{};
    mapping.iova = entry.iova;
    mapping.iova_size = entry.mappingSize;
    item.UpdateIova(mapping, entry.devType);
}

}  // namespace HalCamera

#include "camera_buffer.h"

#include <cinttypes>

#include "adapter/camera_buffer_serializer_hal.h"
#include "log/hal_log.h"
#include "log/osa.h"
#include "memory/buffer_address_mgr.h"
#include "memory/cache_maintenance.h"
#include "memory/descriptor_extent.h"
#include "monitor/monitor_registry.h"

HAL_LOG_TAG("CameraBuffer");

namespace HalCamera {

CameraBuffer::CameraBuffer(const CameraBufInfo& info, const std::string& requestor)
    : Buffer(info, requestor),
      AshmemAttr(info, requestor),
      m_geometry(BufferGeometry::OwnMemory(m_offset)),
      m_layoutIsOwn(false)
{
    MonitorRegistry::Instance()->AddMonitorImportCameraBuffer(*this, *this, *this);
}

// The Buffer of each kind reads its own description of the region (none for
// a clone); the rest of a buffer made from another is the same for all.
template <typename... Region>
CameraBuffer::CameraBuffer(Derivation kind, const std::string& requestor, const std::shared_ptr<ICameraBuffer>& parent,
                           const Region&... region)
    : Buffer(parent, region..., requestor),
      // The parent's offset is already inside the parent's addresses: a clone adds nothing to them.
      m_geometry(BufferGeometry::Region(*parent, GeometryOf(parent), (kind == Derivation::CLONE) ? 0 : m_offset)),
      m_rootBuffer(dynamic_cast<CameraBuffer*>(m_geometry.root)),
      m_layoutIsOwn(kind == Derivation::SPLIT_EX)
{
    MonitorRegistry::Instance()->AddMonitorSplitCameraBuffer(*this, *this, *this);
    LogDerived(kind, *parent);
}

CameraBuffer::CameraBuffer(const std::shared_ptr<ICameraBuffer>& parent, const std::string& requestor)
    : CameraBuffer(Derivation::CLONE, requestor, parent)
{
}

CameraBuffer::CameraBuffer(const std::shared_ptr<ICameraBuffer>& parent, const InputBufInfo& region,
                           const std::string& requestor)
    : CameraBuffer(Derivation::SPLIT, requestor, parent, region)
{
}

CameraBuffer::CameraBuffer(const std::shared_ptr<ICameraBuffer>& parent, const SubBufInfo& region,
                           const std::string& requestor)
    : CameraBuffer(Derivation::SPLIT_EX, requestor, parent, region)
{
}

// Three lines with one tail: each keeps its own text, tag and level.
#define CAMBUF_DERIVED_LINE(LOG, head)                                                                            \
    LOG(head                                                                                                      \
        " width(%{public}u), height(%{public}u), usage(%{public}#lx), format(%{public}u), "                       \
        "size(%{public}zu), requestor(%{public}s), source(%{public}s)",                                           \
        LOG_MODULE_CBA, width, height, Usage::GetUsage(), format, static_cast<size_t>(size), m_requestor.c_str(), \
        parent.GetRequestorName().c_str())

void CameraBuffer::LogDerived(Derivation kind, ICameraBuffer& parent) const
{
    switch (kind) {
        case Derivation::CLONE:
            CAMBUF_DERIVED_LINE(CAM_LOGV, "CameraBuffer<64>: [%{public}s]clone cameraBuffer success!");
            break;
        case Derivation::SPLIT:
            CAMBUF_DERIVED_LINE(CAM_LOGV, "CameraBuffer<41>: [%{public}s]split shared camerabuffer success!");
            break;
        case Derivation::SPLIT_EX:
            CAMBUF_DERIVED_LINE(CAM_LOGI, "CameraBuffer<53>: [%{public}s]split shared camerabuffer success!");
            break;
    }
}

#undef CAMBUF_DERIVED_LINE

CameraBuffer::CameraBuffer(uint32_t width, uint32_t height, uint32_t format, uint64_t usage,
                           const std::string& requestor)
    : Buffer(width, height, format, usage, requestor),
      AshmemAttr(requestor),
      m_geometry(BufferGeometry::OwnMemory(0)),
      m_layoutIsOwn(true)
{
    MonitorRegistry* monitor = MonitorRegistry::Instance();
    monitor->AddMonitorCameraBuffer(*this, *this, *this);
    monitor->AddMonitorOwnAllocBufferImageAttr(*this, *this);
    // A layout that failed (over the size limit, unknown format) takes no memory.
    if (!m_valid || BufferAddressMgr::AllocMem(*this, *this) != OK) {
        CAM_LOGE("CameraBuffer<76>: [%{public}s]AllocIonMem fail", LOG_MODULE_CBA);
        m_valid = false;
    }
}

CameraBuffer::CameraBuffer(int32_t fd, uint64_t size, const std::string& requestor)
    : Buffer(IMPORTED_FD, fd, size, requestor), m_geometry(BufferGeometry::OwnMemory(0)), m_layoutIsOwn(false)
{
    MonitorRegistry::Instance()->AddMonitorCameraBuffer(*this, *this, *this);
    // A mapping past the descriptor's end would fault on its first touch.
    int64_t available = DescriptorPageBytes(fd);
    if (available >= 0 && static_cast<uint64_t>(available) < this->size) {
        CAM_LOGE("CameraBuffer<85>: [%{public}s]size(%{public}zu) is larger than the descriptor(%{public}" PRId64 ")",
                 LOG_MODULE_CBA, static_cast<size_t>(this->size), available);
        m_valid = false;
        return;
    }
    if (BufferAddressMgr::MapApva(*this) != OK) {
        CAM_LOGE("CameraBuffer<88>: [%{public}s]camerabuffer mapapva fail", LOG_MODULE_CBA);
        m_valid = false;
    }
}

CameraBuffer::CameraBuffer(PoolTag, uint32_t poolIndex, uint64_t size, const std::string& requestor)
    : Buffer(FROM_POOL, poolIndex, size, requestor), m_layoutIsOwn(false)
{
    MonitorRegistry::Instance()->AddMonitorMemoryPoolCameraBuffer(*this, *this, *this);
    if (BufferAddressMgr::AllocMemFromPool(*this, *this, m_requestor) != OK) {
        CAM_LOGE("CameraBuffer<99>: [%{public}s]AllocMem(%{public}s) from poolIndex[%{public}d] fail", LOG_MODULE_CBA,
                 m_requestor.c_str(), poolIndex);
        m_valid = false;
    }
    m_geometry = BufferGeometry::OwnMemory(m_offset);  // the pool chose where the part lies
}

CameraBuffer::CameraBuffer(PoolTag, uint32_t poolIndex, const BufferParam& param, const std::string& requestor)
    : Buffer(FROM_POOL, poolIndex, param, requestor), m_layoutIsOwn(true)
{
    MonitorRegistry::Instance()->AddMonitorMemoryPoolCameraBuffer(*this, *this, *this);
    // A layout that failed takes nothing from the pool.
    if (!m_valid || BufferAddressMgr::AllocMemFromPool(*this, *this, m_requestor) != OK) {
        CAM_LOGE("CameraBuffer<110>: [%{public}s]AllocIonMem fail", LOG_MODULE_CBA);
        m_valid = false;
    }
    m_geometry = BufferGeometry::OwnMemory(m_offset);  // the pool chose where the part lies
}

// Null for a null pointer and for an ICameraBuffer of another class; Region receives the parent
// itself as well. The result points into the buffer, so it is good only while that buffer lives;
// the constructors use it at once.
const BufferGeometry* CameraBuffer::GeometryOf(const std::shared_ptr<ICameraBuffer>& buffer)
{
    auto* cameraBuffer = dynamic_cast<const CameraBuffer*>(buffer.get());
    return (cameraBuffer == nullptr) ? nullptr : &cameraBuffer->m_geometry;
}

// The body runs before the members and bases are destroyed, so ReleaseResource still works on a
// complete object. It is called without looking at m_valid, which covers buffers that failed
// halfway.
CameraBuffer::~CameraBuffer()
{
    BufferAddressMgr::ReleaseResource(*this, *this);
}

std::unique_ptr<zk::ISerializer> CameraBuffer::GetSerializer() const
{
    // weak_from_this().lock() yields null when no shared_ptr owns the buffer, where
    // shared_from_this would throw. The cast drops const because the serializer is built from a
    // pointer to a non-const buffer.
    std::shared_ptr<ICameraBuffer> self = std::const_pointer_cast<ICameraBuffer>(weak_from_this().lock());
    return std::make_unique<CameraBufferSerializerHal>(self);
}

void CameraBuffer::SetSpecialIova(uint32_t devType, uint32_t iova)
{
    // Other device types are ignored without a log, so a caller cannot overwrite the address of a
    // real mapping through this method.
    if (devType == CAMERA_DEVICE_SPECIAL_IOVA) {
        // SetIova takes the address first and the type second, the reverse of this method; both
        // are integers, so a swap would still compile.
        SetIova(iova, devType);
    }
}

int32_t CameraBuffer::WakeUpSysCache(uint32_t value) const
{
    return CacheMaintenance::WakeUpSysCache(*this, value);
}

}  // namespace HalCamera

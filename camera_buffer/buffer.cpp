/*
 * Builds the record of a camera buffer from each kind of source: a description, a parent, a
 * descriptor, a pool or a plain size request. The constructors fill usage and geometry through the
 * base classes, then note the source as a state flag, a parent or a pool index. Where the layout
 * is computed here, m_valid must be checked before memory is taken. Device addresses and mapping
 * lengths live in two tables, changed under one mutex after the device type is checked. The NPU
 * workspace copies descriptor and size on first use, so both must be settled by then.
 */
#include "buffer.h"

#include <new>

#include "ai/zeva_workspace.h"
#include "camera_buffer_status.h"
#include "image_format/image_format_calc.h"
#include "log/hal_log.h"
#include "memory/descriptor_extent.h"
#include "monitor/monitor_registry.h"

HAL_LOG_TAG("CameraBuffer-Buf");

namespace HalCamera {
namespace {
constexpr uint64_t PAGE_SIZE_BYTES = 4096;
// A pool request by size brings no usage of its own, so it gets this one.
constexpr uint64_t POOL_BY_SIZE_USAGE = UsageBit::SW_READ_OFTEN;

// A size already on a page boundary stays as it is: 4096 gives 4096, 4097 gives 8192, and 0 stays
// 0.
uint64_t RoundUpToPage(uint64_t size)
{
    return (size + PAGE_SIZE_BYTES - 1) / PAGE_SIZE_BYTES * PAGE_SIZE_BYTES;
}

uint32_t Low32(uint64_t value)
{
    return static_cast<uint32_t>(value);
}

// The order of the tests is a precedence: usage that matches several kinds gets the first one, and
// usage that matches none gets the default.
uint32_t ZevaMapType(const Usage& usage)
{
    if (usage.UsageForHtsAiMap()) {
        return ZEVA_MAP_TYPE_HTS;
    }
    if (usage.UsageForMultiFrameAiMap()) {
        return ZEVA_MAP_TYPE_MULTI_FRAME;
    }
    if (usage.UsageForModelFrameAiMap()) {
        return ZEVA_MAP_TYPE_MODEL_FRAME;
    }
    return ZEVA_MAP_TYPE_DEFAULT;
}

// Both ends of the range are valid. The table writers call this before they lock, so a refused
// type leaves the tables untouched.
bool IsCameraDeviceType(uint32_t devType)
{
    if (devType < CAMERA_DEVICE_TYPE_FIRST || devType > CAMERA_DEVICE_TYPE_LAST) {
        CAM_LOGE(
            "SetIova<122>: [%{public}s]invalid camera device type(%{public}u) "
            "input",
            LOG_MODULE_CBA, devType);
        return false;
    }
    return true;
}
}  // namespace

// Members are initialised in the order the class declares them, so m_sharedFd must stay declared
// ahead of m_descriptorBytes, which is computed from it.
Buffer::Buffer(const CameraBufInfo& info, const std::string& requestor)
    : Usage(info.GetUsage()),
      ImageProperty(info),
      m_sharedFd(info.GetSharedFd()),
      m_offset(info.GetOffset()),
      m_descriptorBytes(DescriptorPageBytes(m_sharedFd)),
      m_state(BUF_STATE_PACKED_FD),
      m_requestor(requestor)
{
}

// The parent must not be null, as the base classes already read it. Its address and descriptor are
// borrowed: m_state stays 0, and m_parent keeps the parent alive meanwhile.
Buffer::Buffer(const std::shared_ptr<ICameraBuffer>& parent, const std::string& requestor)
    : Usage(parent->GetUsage()),
      ImageProperty(*parent),
      m_apva(parent->GetApva()),
      m_sharedFd(parent->GetSharedFd()),
      m_offset(parent->GetOffset()),
      m_requestor(requestor),
      m_parent(parent)
{
}

Buffer::Buffer(const std::shared_ptr<ICameraBuffer>& parent, const InputBufInfo& region, const std::string& requestor)
    : Usage(region.usage),
      ImageProperty(*parent, region),
      m_apva(parent->GetApva()),
      m_phyAddr(parent->GetPhyAddr()),
      m_sharedFd(parent->GetSharedFd()),
      m_offset(Low32(region.offset)),
      m_requestor(requestor),
      m_parent(parent)
{
    // Only this device type gets an entry here; the others stay absent from the table.
    SetIova(region.iova, CAMERA_DEVICE_SPECIAL_IOVA);
}

Buffer::Buffer(const std::shared_ptr<ICameraBuffer>& parent, const SubBufInfo& region, const std::string& requestor)
    : Usage(region.usage),
      ImageProperty(region.width, region.height, region.format),
      m_apva(parent->GetApva()),
      m_phyAddr(parent->GetPhyAddr()),
      m_sharedFd(parent->GetSharedFd()),
      m_offset(Low32(region.offset)),
      m_requestor(requestor),
      m_parent(parent)
{
    // A layout that failed leaves the buffer invalid: it must take no memory.
    m_valid = ImageFormatCalc::Calc(*this, *this) == OK;
}

// Only the layout is settled here: the descriptor stays -1 and the address null until memory is
// attached.
Buffer::Buffer(uint32_t width, uint32_t height, uint32_t format, uint64_t usage, const std::string& requestor)
    : Usage(usage), ImageProperty(width, height, format), m_state(BUF_STATE_OWN_ALLOC), m_requestor(requestor)
{
    // A layout that failed leaves the buffer invalid: it must take no memory.
    m_valid = ImageFormatCalc::Calc(*this, *this) == OK;
}

Buffer::Buffer(ImportedFdTag, int32_t fd, uint64_t size, const std::string& requestor)
    : Usage(0), ImageProperty(0, 0, 0), m_sharedFd(fd), m_state(BUF_STATE_IMPORTED_FD), m_requestor(requestor)
{
    // A bare descriptor has no geometry: keep it at 0, not the 1 of an image.
    width = 0;
    height = 0;
    // The parameter hides the member of the same name, so this-> is needed to reach the member. A
    // size of 5000 is recorded as 8192.
    this->size = RoundUpToPage(size);
}

// No state flag is set; the pool index alone marks the origin, so it must not be 0 or
// IsPoolBuffer() answers false.
Buffer::Buffer(PoolTag, uint32_t poolIndex, uint64_t size, const std::string& requestor)
    : Usage(POOL_BY_SIZE_USAGE), ImageProperty(0, 0, 0), m_poolIndex(poolIndex), m_requestor(requestor)
{
    width = 0;
    height = 0;
    this->size = RoundUpToPage(size);
}

Buffer::Buffer(PoolTag, uint32_t poolIndex, const BufferParam& param, const std::string& requestor)
    : Usage(param.usage),
      ImageProperty(param.width, param.height, param.format),
      m_poolIndex(poolIndex),
      m_requestor(requestor)
{
    // A layout that failed leaves the buffer invalid: it must take no memory.
    m_valid = ImageFormatCalc::Calc(*this, *this) == OK;
}

Buffer::~Buffer()
{
    // Runs before any member is destroyed, so the monitor still gets a complete buffer. No
    // descriptor is closed and no mapping undone here.
    MonitorRegistry::Instance()->DelMonitorCameraBuffer(*this);
}

// Records no length, so an address set only this way still reports a mapping size of 0.
void Buffer::SetIova(uint64_t iova, uint32_t devType)
{
    if (!IsCameraDeviceType(devType)) {
        return;
    }
    std::lock_guard<FfrtMutex> lock(m_mutex);
    m_iovaMap[devType] = iova;
}

void Buffer::UpdateIova(uint64_t iova, uint64_t mappingSize, uint32_t devType)
{
    if (!IsCameraDeviceType(devType)) {
        return;
    }
    // One lock spans both writes, so whoever holds m_mutex never sees the new address beside the
    // old length.
    std::lock_guard<FfrtMutex> lock(m_mutex);
    m_iovaMap[devType] = iova;
    m_mappingSizes[devType] = mappingSize;
}

void Buffer::ClearIova(uint32_t devType)
{
    if (!IsCameraDeviceType(devType)) {
        return;
    }
    std::lock_guard<FfrtMutex> lock(m_mutex);
    // The address entry stays with value 0, while the length entry is removed;
    // GetDeviceMappingSize() then returns 0.
    m_iovaMap[devType] = 0;
    m_mappingSizes.erase(devType);
}

std::shared_ptr<ZevaWorkSpace> Buffer::GetZevaWorkSpaceForMap()
{
    // A workspace made earlier is returned unchanged, even if the descriptor, size or usage has
    // changed since.
    if (m_workspaces != nullptr) {
        return m_workspaces;
    }
    // With nothrow, a failed allocation of the workspace gives null instead of an exception; the
    // member then stays empty and the next call tries again.
    m_workspaces = std::shared_ptr<ZevaWorkSpace>(new (std::nothrow) ZevaWorkSpace());
    CAM_CHECK_RETURN_RET("GetZevaWorkSpaceForMap<138>", m_workspaces == nullptr, nullptr);
    ZEVA_DedicatedModelWorkspace& record = m_workspaces->record;
    record.buffer_count = 1;
    record.map_type = ZevaMapType(*this);
    record.fd = m_sharedFd;
    record.size = Low32(size);
    return m_workspaces;
}

uint64_t Buffer::GetDeviceMappingSize(uint32_t devType) const
{
    std::lock_guard<FfrtMutex> lock(m_mutex);
    // find() is used because operator[] would insert an entry for an unknown type and cannot be
    // called on a const table.
    auto entry = m_mappingSizes.find(devType);
    return (entry != m_mappingSizes.end()) ? entry->second : 0;
}

}  // namespace HalCamera

// The device side of the address manager: IOMMU mappings, the physical
// address and the secure-memory reset, all through the camera buffer driver.
#include <vector>

#include "buffer.h"
#include "camera_buffer_status.h"
#include "log/hal_log.h"
#include "log/hal_scoped_trace.h"
#include "log/stopwatch.h"
#include "memory/buffer_address_mgr.h"
#include "memory/camera_devices.h"
#include "memory/driver_request.h"
#include "monitor/monitor_registry.h"

HAL_LOG_TAG("CameraBuffer-BufAddrMgr");

namespace HalCamera {
namespace {

constexpr uint32_t DEFAULT_SEC_MEM_TYPE = 8;

// The requested device when it is usable, else the default device.
uint32_t ChooseDevice(uint32_t devType)
{
    CameraDevices* mmu = CameraDevices::Instance();
    // A device is usable when its check passes and its descriptor is not negative. Map and unmap
    // both choose through this test, so an unmap goes to the device that made the mapping as long
    // as the answer has not changed in between.
    if (mmu->CheckMapIsValid(devType) == OK && mmu->GetCameraDevFd(devType) >= 0) {
        return devType;
    }
    return CAMERA_DEVICE_DEFAULT;
}

// The default device takes every request that is not an IOMMU map or unmap.
bool DefaultDeviceFd(int32_t& cameraFd)
{
    CameraDevices* mmu = CameraDevices::Instance();
    // When the check fails, cameraFd keeps the caller's value, so callers must look at the result
    // before they use it.
    if (mmu->CheckMapIsValid(CAMERA_DEVICE_DEFAULT) != OK) {
        return false;
    }
    cameraFd = mmu->GetCameraDevFd(CAMERA_DEVICE_DEFAULT);
    return true;
}

// Returns 0 for a type without a mapping. That is unambiguous for device mappings, because MapIova
// refuses an address of 0. The lookup uses find, since operator[] would add an empty entry for
// each type merely asked about.
uint64_t IovaOf(Buffer& buffer, uint32_t devType)
{
    std::lock_guard<FfrtMutex> guard(buffer.m_mutex);
    auto entry = buffer.m_iovaMap.find(devType);
    return (entry != buffer.m_iovaMap.end()) ? entry->second : 0;
}

bool IsNpuDeviceType(uint32_t devType)
{
    return devType == CAMERA_DEVICE_NPU_CORE || devType == CAMERA_DEVICE_NPU_ARCH;
}

// Entries that MapIova did not make: an address entered from outside and the NPU addresses.
bool IsForeignEntry(uint32_t devType)
{
    // A new type whose address does not come from MapIova has to be added here, or UnmapAllIova
    // would ask the driver to unmap an address it never mapped.
    return devType == CAMERA_DEVICE_SPECIAL_IOVA || IsNpuDeviceType(devType);
}

// The NPU types hold the addresses the AI client gives, not a device mapping:
// a mapping entered under them would never be unmapped.
int32_t RequestNpuAddresses(Buffer& buffer, const Usage& usage, uint32_t devType)
{
    if (!usage.IsNeedAiMap()) {
        CAM_LOGE(
            "RequestIova<58>: [%{public}s]device type(%{public}u) holds NPU addresses, usage(%{public}#lx) maps none! "
            "requestor(%{public}s)",
            LOG_MODULE_CBA, devType, usage.GetUsage(), buffer.m_requestor.c_str());
        return ERR_CAMERA_BUFFER_INVALID_PARAM;
    }
    // One call to the AI client serves both types: after a request for the core type has
    // succeeded, a request for the architecture type ends here.
    if ((buffer.m_state & BUF_STATE_AI_MAP) != 0) {
        return OK;
    }
    int32_t ret = BufferAddressMgr::MapIovaForAi(buffer, usage, devType);
    CAM_CHECK_RETURN_RET("RequestIova<65>", ret != NO_ERROR, ret);
    // Set only after success, as ReleaseResource takes this bit to mean that there are NPU
    // addresses to give back.
    buffer.m_state |= BUF_STATE_AI_MAP;
    return OK;
}

void MarkIova(Buffer& buffer, uint32_t devType)
{
    // One bit stands for the mappings of all device types; which types are mapped is known from
    // m_iovaMap, and the monitor is told each type separately.
    buffer.m_state |= BUF_STATE_IOVA;
    MonitorRegistry::Instance()->AddMonitorIova(buffer, devType);
}

// One unmap request; a refusal is logged here. An unmap names the address
// and the length that its map left in the record.
bool SendUnmap(const Buffer& buffer, uint32_t device, uint64_t iova, uint64_t mappedSize)
{
    int32_t cameraFd = CameraDevices::Instance()->GetCameraDevFd(device);
    DriverRequest request(CAM_BUF_UNMAP_IOVA, buffer.m_sharedFd);
    request.record.iommu.iova = iova;
    request.record.iommu.iova_size = mappedSize;
    if (const int ret = request.Send(cameraFd); ret < 0) {
        CAM_LOGE(
            "UnmapIova<343>: [%{public}s]unmap iova failed! device(%{public}u), cameraFd(%{public}d), "
            "sharedFd(%{public}d), ret(%{public}d), requestor(%{public}s)",
            LOG_MODULE_CBA, device, cameraFd, buffer.m_sharedFd, ret, buffer.m_requestor.c_str());
        return false;
    }
    return true;
}

}  // namespace

// With a usage that asks for an AI mapping, the first request for an ordinary device type can
// enter three addresses: one under devType and one under each NPU type. MapIova and MapIovaForAi
// leave the state bits alone, so they are set here.
int32_t BufferAddressMgr::RequestIova(Buffer& buffer, const Usage& usage, uint32_t devType, uint32_t size)
{
    if (buffer.m_poolIndex != 0) {
        CAM_LOGE(
            "RequestIova<58>: [%{public}s]pool buffer has no iova of its own! devType(%{public}u), "
            "poolIndex(%{public}u), requestor(%{public}s)",
            LOG_MODULE_CBA, devType, buffer.m_poolIndex, buffer.m_requestor.c_str());
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    if (!usage.IsNeedIova()) {
        return OK;  // secure memory is set up by the secure path, not mapped here
    }
    if (IsNpuDeviceType(devType)) {
        return RequestNpuAddresses(buffer, usage, devType);
    }
    // Has to be read before MapIova, after which the entry is nonzero in either case. It tells
    // whether the mapping is this request's own: one left by an earlier request stays in place
    // when the NPU step fails.
    bool mappedBefore = IovaOf(buffer, devType) != 0;
    int32_t ret = MapIova(buffer, usage, devType, size);
    CAM_CHECK_RETURN_RET("RequestIova<61>", ret != NO_ERROR, ret);
    // The bit limits this step to once per buffer: a later request for a second device type gets
    // its device mapping and skips the NPU.
    if (usage.IsNeedAiMap() && (buffer.m_state & BUF_STATE_AI_MAP) == 0) {
        ret = MapIovaForAi(buffer, usage, devType);
        if (ret != NO_ERROR) {
            // Without its NPU addresses the request failed: its device mapping
            // goes too, or stays marked for release when the driver keeps it.
            if (!mappedBefore && UnmapIova(buffer, devType) != OK) {
                MarkIova(buffer, devType);
            }
            CAM_LOGE("RequestIova<65>: %{public}s is true, return %{public}s!", "ret != NO_ERROR", "ret");
            return ret;
        }
        buffer.m_state |= BUF_STATE_AI_MAP;
    }
    // Reached for a type that was mapped before as well, so the monitor can be told of the same
    // type more than once.
    MarkIova(buffer, devType);
    return OK;
}

int32_t BufferAddressMgr::MapIova(Buffer& buffer, const Usage& usage, uint32_t devType, uint32_t size)
{
    HALScopedTrace trace("MapIova", "_", devType, " ", buffer.size);
    // A second mapping would overwrite the entry, and its first one could
    // never be unmapped.
    if (IovaOf(buffer, devType) != 0) {
        CAM_LOGI(
            "MapIova<226>: [%{public}s]device type(%{public}u) is mapped already, its iova kept! "
            "requestor(%{public}s)",
            LOG_MODULE_CBA, devType, buffer.m_requestor.c_str());
        return OK;
    }
    // From here on two types matter: device receives the request and decides which length is asked
    // for, while devType is the key of the entry. If devType is unusable, the default device is
    // asked with length 0, whatever size the caller gave.
    uint32_t device = ChooseDevice(devType);
    int32_t cameraFd = CameraDevices::Instance()->GetCameraDevFd(device);
    DriverRequest request(CAM_BUF_MAP_IOVA, buffer.m_sharedFd);
    request.record.iommu.prot = usage.GetProt();
    // The default device reports the length it mapped; the others map the size asked for.
    request.record.iommu.iova_size = (device == CAMERA_DEVICE_DEFAULT) ? 0 : size;

    // Started after the request is filled in, so the time covers the driver call alone.
    Stopwatch stopwatch;
    int ret = request.Send(cameraFd);
    MonitorRegistry* monitor = MonitorRegistry::Instance();
    (void)monitor->CheckTime("MapIova", stopwatch.ElapsedUs(), buffer);
    // An address of 0 is a failure even when the driver reports success, because a stored 0 would
    // read as not mapped and the mapping would never be released.
    if (ret < 0 || request.record.iommu.iova == 0) {
        CAM_LOGE(
            "MapIova<240>: [%{public}s]map iova failed! device(%{public}u), cameraFd(%{public}d), "
            "sharedFd(%{public}d), usage(%{public}#lx), ret(%{public}d), requestor(%{public}s)",
            LOG_MODULE_CBA, device, cameraFd, buffer.m_sharedFd, usage.GetUsage(), ret, buffer.m_requestor.c_str());
        if (ret >= 0) {
            // The driver holds the buffer although it answered no address.
            (void)SendUnmap(buffer, device, 0, request.record.iommu.iova_size);
        }
        monitor->DumpMonitorLog();
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    // Stores the length found in the record after the call, not the size argument: for the default
    // device the record went out with 0 and only the driver knows the length. UnmapIova sends this
    // stored length back.
    buffer.UpdateIova(request.record.iommu.iova, request.record.iommu.iova_size, devType);
    CAM_LOGV("MapIova<248>: [%{public}s]map iova success! devType(%{public}u), requestor(%{public}s)", LOG_MODULE_CBA,
             devType, buffer.m_requestor.c_str());
    return OK;
}

int32_t BufferAddressMgr::UnmapIova(Buffer& buffer, uint32_t devType)
{
    // A missing mapping is logged but returns OK, so an entry holding 0 does not turn the result
    // of UnmapAllIova into an error.
    if (IovaOf(buffer, devType) == 0) {
        CAM_LOGE(
            "UnmapIova<317>: [%{public}s]this device(%{public}u) of this handle has not map iova yet! "
            "requestor(%{public}s)",
            LOG_MODULE_CBA, devType, buffer.m_requestor.c_str());
        return OK;
    }
    // When the driver refuses, the entry stays: the address is still known for another attempt,
    // and MapIova will not map over it.
    if (!SendUnmap(buffer, ChooseDevice(devType), IovaOf(buffer, devType), buffer.GetDeviceMappingSize(devType))) {
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    buffer.ClearIova(devType);
    CAM_LOGV("UnmapIova<348>: [%{public}s]unmap iova success! devType(%{public}u), requestor(%{public}s)",
             LOG_MODULE_CBA, devType, buffer.m_requestor.c_str());
    return OK;
}

int32_t BufferAddressMgr::UnmapAllIova(Buffer& buffer)
{
    std::vector<uint32_t> devTypes;
    {
        std::lock_guard<FfrtMutex> guard(buffer.m_mutex);
        // The keys are copied first because UnmapIova takes m_mutex itself through IovaOf and
        // changes the entries through ClearIova, neither of which belongs inside this loop.
        for (const auto& entry : buffer.m_iovaMap) {
            devTypes.push_back(entry.first);
        }
    }
    int32_t ret = OK;
    for (uint32_t devType : devTypes) {
        if (!IsForeignEntry(devType)) {
            // A failure does not stop the loop, so the remaining types are still unmapped.
            // UnmapIova has a single error code, so combining results with OR yields either OK or
            // that code.
            ret |= UnmapIova(buffer, devType);
        }
    }
    return ret;
}

int32_t BufferAddressMgr::RequestPhyAddr(Buffer& buffer, const Usage& usage)
{
    if (!usage.IsNeedPhyAddr()) {
        CAM_LOGV(
            "RequestPhyAddr<79>: [%{public}s]No authority for requestor(%{public}s) usage(%{public}#lx) to get "
            "phyAddr",
            LOG_MODULE_CBA, buffer.m_requestor.c_str(), usage.GetUsage());
        return ERR_CAMERA_BUFFER_INVALID_PARAM;
    }
    int32_t ret = AcquirePhyAddr(buffer);
    if (ret == OK) {
        // No state bit is set for a physical address, and ReleaseResource has no step for it. A
        // direct call to AcquirePhyAddr skips both the usage check and this monitor entry.
        MonitorRegistry::Instance()->AddMonitorPhyAddr(buffer);
    }
    return ret;
}

int32_t BufferAddressMgr::AcquirePhyAddr(Buffer& buffer)
{
    // Cleared before anything can fail, so that an error never leaves the address of an earlier
    // call behind.
    buffer.m_phyAddr = 0;
    int32_t cameraFd = -1;
    if (!DefaultDeviceFd(cameraFd)) {
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    DriverRequest request(CAM_BUF_GET_PHYS, buffer.m_sharedFd);
    int ret = request.Send(cameraFd);
    // A physical address of 0 is treated as a failure, which keeps 0 in m_phyAddr free to mean
    // that there is none.
    if (ret >= 0 && request.record.phys.phys_addr != 0) {
        buffer.m_phyAddr = request.record.phys.phys_addr;
        CAM_LOGV("AcquirePhyAddr<116>: [%{public}s]get physical address success! requestor(%{public}s)", LOG_MODULE_CBA,
                 buffer.m_requestor.c_str());
        return OK;
    }
    CAM_LOGE(
        "AcquirePhyAddr<110>: [%{public}s]get physical address failed! cameraFd(%{public}d), "
        "sharedFd(%{public}d), ret(%{public}d), requestor(%{public}s)",
        LOG_MODULE_CBA, cameraFd, buffer.m_sharedFd, ret, buffer.m_requestor.c_str());
    MonitorRegistry::Instance()->DumpMonitorLog();
    return ERR_CAMERA_BUFFER_INVALID_OPERATION;
}

// ReleaseResource comes here for a buffer marked with an iova whose usage needs no device mapping.
// The memory type is settled first, so a usage without one fails before the driver is asked.
int32_t BufferAddressMgr::ResetSecMem(Buffer& buffer, const Usage& usage)
{
    uint32_t secMemType = DEFAULT_SEC_MEM_TYPE;
    uint32_t unusedDevice = 0;
    int32_t ret = usage.GetIspSecMemType(secMemType, unusedDevice);
    if (ret != OK) {
        CAM_LOGE("ResetSecMem<127>: [%{public}s]Get SecMem Type fail! ret(%{public}d), requestor(%{public}s)",
                 LOG_MODULE_CBA, ret, buffer.m_requestor.c_str());
        return ret;
    }
    int32_t cameraFd = -1;
    if (!DefaultDeviceFd(cameraFd)) {
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    DriverRequest request(CAM_BUF_RELEASE_SECBOOT, buffer.m_sharedFd);
    request.record.secmem.sec_type = secMemType;
    // The address is the one entered under the default device type, or 0 when there is no such
    // entry; the request is sent in both cases.
    request.record.secmem.iova = IovaOf(buffer, CAMERA_DEVICE_DEFAULT);
    request.record.secmem.size = buffer.size;
    if (const int ioctlRet = request.Send(cameraFd); ioctlRet < 0) {
        CAM_LOGE(
            "ResetSecMem<151>: [%{public}s]reset secmem failed! cameraFd(%{public}d), sharedFd(%{public}d), "
            "size(%{public}lu), type(%{public}u), ret(%{public}d), requestor(%{public}s)",
            LOG_MODULE_CBA, cameraFd, buffer.m_sharedFd, buffer.size, secMemType, ioctlRet, buffer.m_requestor.c_str());
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    // The entry goes only after the driver has accepted the reset, and after its address was
    // copied into the request; a refusal leaves it in place.
    buffer.ClearIova(CAMERA_DEVICE_DEFAULT);
    CAM_LOGV("ResetSecMem<156>: [%{public}s]reset secmem success! requestor(%{public}s)", LOG_MODULE_CBA,
             buffer.m_requestor.c_str());
    return OK;
}

}  // namespace HalCamera

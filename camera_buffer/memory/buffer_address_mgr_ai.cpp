// The NPU side of the address manager: the buffer's two NPU addresses come
// from the AI client's model manager and are entered under device types 271
// (core) and 272 (architecture).
#include <climits>

#include "ai/zeva_workspace.h"
#include "buffer.h"
#include "camera_buffer_status.h"
#include "log/hal_log.h"
#include "log/hal_scoped_trace.h"
#include "log/osa.h"
#include "memory/buffer_address_mgr.h"
#include "memory/camera_devices.h"
#include "monitor/monitor_registry.h"

HAL_LOG_TAG("CameraBuffer-BufAddrMgr");

namespace HalCamera {
namespace {

constexpr uint64_t NS_PER_US = 1000;

// An entry whose address is 0 counts as no address, and one nonzero entry of the two is enough.
// The lock ends with this function, so the caller goes on to SetIova without holding it.
bool HasNpuAddress(Buffer& buffer)
{
    std::lock_guard<FfrtMutex> guard(buffer.m_mutex);
    for (uint32_t devType : {CAMERA_DEVICE_NPU_CORE, CAMERA_DEVICE_NPU_ARCH}) {
        auto entry = buffer.m_iovaMap.find(devType);
        if (entry != buffer.m_iovaMap.end() && entry->second != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Enters addresses only once the library has succeeded and given an architecture address, so a
// failure adds no entry. devType serves the error log alone; both NPU types are filled whichever
// one was asked for. Setting BUF_STATE_AI_MAP is left to the caller.
int32_t BufferAddressMgr::MapIovaForAi(Buffer& buffer, const Usage& usage, uint32_t devType)
{
    HALScopedTrace trace("MapIovaForAi", "_", buffer.m_requestor, "_", buffer.size);
    // The workspace names the whole descriptor from its start, in 32 bits.
    if (buffer.m_offset != 0 || buffer.size > UINT32_MAX) {
        CAM_LOGE(
            "MapIovaForAi<255>: [%{public}s]the NPU workspace cannot describe offset(%{public}u) size(%{public}lu), "
            "requestor(%{public}s)",
            LOG_MODULE_CBA, buffer.m_offset, static_cast<unsigned long>(buffer.size), buffer.m_requestor.c_str());
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    std::shared_ptr<ZevaWorkSpace> workspace = buffer.GetZevaWorkSpaceForMap();
    CAM_CHECK_RETURN_RET("MapIovaForAi<258>", workspace == nullptr, ERR_CAMERA_BUFFER_INVALID_OPERATION);

    CameraDevices* mmu = CameraDevices::Instance();
    uint64_t startNs = Os::Osa::MonotonicNowNs();
    int32_t ret = mmu->InitAIMemoryMap(workspace);
    uint64_t elapsedUs = (Os::Osa::MonotonicNowNs() - startNs) / NS_PER_US;
    (void)MonitorRegistry::Instance()->CheckTime("MapIovaForAi", static_cast<uint32_t>(elapsedUs), buffer);
    // A reference into the workspace, read after InitAIMemoryMap has had its chance to fill it;
    // the shared pointer above keeps it alive until the return.
    const ZEVA_DedicatedModelWorkspace& record = workspace->record;
    // The architecture address is required, the core address is optional: a core address of 0 is
    // no error, it is just not entered below.
    if (ret != OK || record.npu_arch_addr == 0) {
        CAM_LOGE(
            "MapIovaForAi<270>: [%{public}s]map iova failed! device(%{public}u), cameraFd(%{public}d), "
            "sharedFd(%{public}d), usage(%{public}#lx), ret(%{public}d), requestor(%{public}s)",
            LOG_MODULE_CBA, devType, mmu->GetCameraDevFd(devType), buffer.m_sharedFd, usage.GetUsage(), ret,
            buffer.m_requestor.c_str());
        if (ret == OK) {
            mmu->DeinitAIMemoryMap(workspace);  // the library holds a mapping it gave no address for
        }
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    if (record.npu_core_addr != 0) {
        buffer.SetIova(record.npu_core_addr, CAMERA_DEVICE_NPU_CORE);
    }
    buffer.SetIova(record.npu_arch_addr, CAMERA_DEVICE_NPU_ARCH);
    CAM_LOGD(
        "MapIovaForAi<283>: init fd=%{public}d init npu_core_addr=%{public}#jx npu_arch_addr=%{public}#x "
        "size(%{public}lu) requestor(%{public}s)",
        record.fd, static_cast<uintmax_t>(record.npu_core_addr), record.npu_arch_addr,
        static_cast<unsigned long>(buffer.size), buffer.m_requestor.c_str());
    return OK;
}

// Decides by the entered addresses and not by BUF_STATE_AI_MAP, and leaves that bit alone;
// ReleaseResource clears it after the call.
int32_t BufferAddressMgr::UnmapIovaForAi(Buffer& buffer)
{
    HALScopedTrace trace("UnmapIovaForAi");
    if (!HasNpuAddress(buffer)) {
        return OK;
    }
    const std::shared_ptr<ZevaWorkSpace>& workspace = buffer.m_workspaces;
    // Both addresses are copied before the mapping is given back, so that the log shows what was
    // held until then, whatever the call does to the record.
    uint64_t coreAddr = (workspace != nullptr) ? workspace->record.npu_core_addr : 0;
    uint32_t archAddr = (workspace != nullptr) ? workspace->record.npu_arch_addr : 0;
    CameraDevices::Instance()->DeinitAIMemoryMap(workspace);
    CAM_LOGD(
        "UnmapIovaForAi<307>: deinit fd=%{public}d init npu_core_addr=%{public}#jx npu_arch_addr=%{public}#x "
        "size(%{public}lu) requestor(%{public}s)",
        buffer.m_sharedFd, static_cast<uintmax_t>(coreAddr), archAddr, static_cast<unsigned long>(buffer.size),
        buffer.m_requestor.c_str());
    // Address 0 marks both types as empty, so a repeated call stops at the HasNpuAddress test
    // instead of giving the same workspace back twice.
    buffer.SetIova(0, CAMERA_DEVICE_NPU_CORE);
    buffer.SetIova(0, CAMERA_DEVICE_NPU_ARCH);
    return OK;
}

}  // namespace HalCamera

#include "memory/camera_devices.h"

#include <fcntl.h>
#include <string>

#include "ai/ai_client_dll_parser.h"
#include "ai/zeva_model_client.h"
#include "camera_buffer_device.h"
#include "camera_buffer_status.h"
#include "log/hal_log.h"
#include "log/osa.h"
#include "log/time_perf.h"

HAL_LOG_TAG("CameraBuffer-Mmu");

namespace HalCamera {
namespace {

constexpr uint32_t DEFAULT_DEVICE_INDEX = 0;
constexpr uint64_t CONSTRUCTION_REPORT_MS = 1;
// The node of device index 0; that of index n > 0 is this followed by n.
const char* const DEVICE_NODE = "/dev/cam_buf";

}  // namespace

CameraDevices* CameraDevices::Instance()
{
    static CameraDevices instance;
    return &instance;
}

CameraDevices::CameraDevices()
{
    // The manager is destroyed through the AI client library at exit: its
    // loader must be built first so that it is destroyed after this object.
    (void)AiClientDllParser::Instance();
    TimePerf perf("CameraMmu", CONSTRUCTION_REPORT_MS);
    for (uint32_t type = CAMERA_DEVICE_TYPE_FIRST; type <= CAMERA_DEVICE_TYPE_LAST; ++type) {
        int32_t index = CameraDeviceIndex(type);
        if (index != NO_CAMERA_DEVICE_INDEX) {
            m_devFds[static_cast<uint32_t>(index)] = -1;
        }
    }
    InitMmuDevice();
}

CameraDevices::~CameraDevices()
{
    for (const auto& entry : m_devFds) {
        if (entry.second >= 0) {
            (void)Os::Osa::Close(entry.second);
        }
    }
    DestroyZEVAModel();
}

void CameraDevices::InitMmuDevice()
{
    int32_t fd = Os::Osa::Open(DEVICE_NODE, O_RDONLY);
    if (fd < 0) {
        CAM_LOGE("InitMmuDevice<83>: [%{public}s]failed to open device(%{public}s)! fd = %{public}d", LOG_MODULE_CBA,
                 DEVICE_NODE, fd);
    } else {
        m_devFds[DEFAULT_DEVICE_INDEX] = fd;
        CAM_LOGV("InitMmuDevice<88>: [%{public}s]success to open device(%{public}s)! fd = %{public}d", LOG_MODULE_CBA,
                 DEVICE_NODE, fd);
    }
    for (uint32_t type = CAMERA_DEVICE_DEFAULT + 1; type <= CAMERA_DEVICE_TYPE_LAST; ++type) {
        int32_t index = CameraDeviceIndex(type);
        if (index == NO_CAMERA_DEVICE_INDEX) {
            CAM_LOGE("InitMmuDevice<96>: [%{public}s]find device type failed!", LOG_MODULE_CBA);
            continue;
        }
        int32_t& slot = m_devFds[static_cast<uint32_t>(index)];
        if (slot >= 0) {
            continue;  // 272 shares the node already opened for 271
        }
        std::string node = DEVICE_NODE + std::to_string(index);
        slot = Os::Osa::Open(node.c_str(), O_RDONLY);
        if (slot < 0) {
            CAM_LOGE("InitMmuDevice<104>: [%{public}s]failed to open device(%{public}s)! fd = %{public}d",
                     LOG_MODULE_CBA, node.c_str(), slot);
            continue;
        }
        CAM_LOGV("InitMmuDevice<108>: [%{public}s]success to open device(%{public}s)! fd = %{public}d", LOG_MODULE_CBA,
                 node.c_str(), slot);
    }
}

int32_t CameraDevices::GetCameraDevFd(uint32_t devType) const
{
    int32_t index = CameraDeviceIndex(devType);
    if (index == NO_CAMERA_DEVICE_INDEX) {
        return -1;
    }
    auto fd = m_devFds.find(static_cast<uint32_t>(index));
    return (fd != m_devFds.end()) ? fd->second : -1;
}

int32_t CameraDevices::CheckMapIsValid(uint32_t devType) const
{
    int32_t index = CameraDeviceIndex(devType);
    if (index == NO_CAMERA_DEVICE_INDEX) {
        CAM_LOGE("CheckMapIsValid<116>: [%{public}s]find device type(%{public}u) failed!", LOG_MODULE_CBA, devType);
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    if (m_devFds.find(static_cast<uint32_t>(index)) == m_devFds.end()) {
        CAM_LOGE("CheckMapIsValid<122>: [%{public}s]find device(%{public}u) fd failed!", LOG_MODULE_CBA, devType);
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    return OK;
}

}  // namespace HalCamera

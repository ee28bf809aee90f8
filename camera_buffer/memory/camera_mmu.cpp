#include "memory/camera_mmu.h"

#include <fcntl.h>
#include <string>

#include "ai/ai_client_dll_parser.h"
#include "ai/zeva_model_client.h"
#include "camera_buffer_status.h"
#include "log/hal_log.h"
#include "log/osa.h"
#include "log/time_perf.h"

HAL_LOG_TAG("CameraBuffer-Mmu");

namespace HalCamera {
namespace {

constexpr uint32_t DEFAULT_DEVICE_TYPE = 256;
constexpr uint32_t DEFAULT_DEVICE_INDEX = 0;
constexpr uint32_t LAST_DEVICE_TYPE = 272;
constexpr uint64_t CONSTRUCTION_REPORT_MS = 1;
const char* const DEVICE_NODE = "/dev/cam_buf";

// Camera device type -> device index; the node of index n > 0 is DEVICE_NODE
// followed by n. 270 has no device; both NPU types share device 15.
const std::unordered_map<uint32_t, uint32_t>& DeviceTable()
{
    static const std::unordered_map<uint32_t, uint32_t> table = {
        {256, 0}, {257, 1}, {258, 2},  {259, 3},  {260, 4},  {261, 5},  {262, 6},  {263, 7},
        {264, 8}, {265, 9}, {266, 10}, {267, 11}, {268, 12}, {269, 13}, {271, 15}, {272, 15},
    };
    return table;
}

}  // namespace

CameraMmu* CameraMmu::Instance()
{
    static CameraMmu instance;
    return &instance;
}

CameraMmu::CameraMmu()
{
    // The manager is destroyed through the AI client library at exit: its
    // loader must be built first so that it is destroyed after this object.
    (void)AiClientDllParser::Instance();
    TimePerf perf("CameraMmu", CONSTRUCTION_REPORT_MS);
    for (const auto& entry : DeviceTable()) {
        m_devFds[entry.second] = -1;
    }
    InitMmuDevice();
}

CameraMmu::~CameraMmu()
{
    for (const auto& entry : m_devFds) {
        if (entry.second >= 0) {
            (void)Os::Osa::Close(entry.second);
        }
    }
    DestroyZEVAModel();
}

void CameraMmu::InitMmuDevice()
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
    for (uint32_t type = DEFAULT_DEVICE_TYPE + 1; type <= LAST_DEVICE_TYPE; ++type) {
        auto device = DeviceTable().find(type);
        if (device == DeviceTable().end()) {
            CAM_LOGE("InitMmuDevice<96>: [%{public}s]find device type failed!", LOG_MODULE_CBA);
            continue;
        }
        int32_t& slot = m_devFds[device->second];
        if (slot >= 0) {
            continue;  // 272 shares the node already opened for 271
        }
        std::string node = DEVICE_NODE + std::to_string(device->second);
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

int32_t CameraMmu::GetCameraDevFd(uint32_t devType) const
{
    auto device = DeviceTable().find(devType);
    if (device == DeviceTable().end()) {
        return -1;
    }
    auto fd = m_devFds.find(device->second);
    return (fd != m_devFds.end()) ? fd->second : -1;
}

int32_t CameraMmu::CheckMapIsValid(uint32_t devType) const
{
    auto device = DeviceTable().find(devType);
    if (device == DeviceTable().end()) {
        CAM_LOGE("CheckMapIsValid<116>: [%{public}s]find device type(%{public}u) failed!", LOG_MODULE_CBA, devType);
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    if (m_devFds.find(device->second) == m_devFds.end()) {
        CAM_LOGE("CheckMapIsValid<122>: [%{public}s]find device(%{public}u) fd failed!", LOG_MODULE_CBA, devType);
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    return OK;
}

}  // namespace HalCamera

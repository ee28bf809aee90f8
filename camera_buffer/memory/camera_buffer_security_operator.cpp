#include "camera_buffer_security_operator.h"

#include "camera_buffer_device.h"
#include "camera_buffer_status.h"
#include "log/hal_log.h"
#include "memory/camera_devices.h"
#include "memory/driver_request.h"

HAL_LOG_TAG("CameraBuffer-Sec");

namespace HalCamera {
namespace {

constexpr uint32_t SECURE_MEM_TYPE = 1;
constexpr uint32_t SEC_TYPE_COUNT = 2;

int32_t DefaultDeviceFd()
{
    return CameraDevices::Instance()->GetCameraDevFd(CAMERA_DEVICE_DEFAULT);
}

}  // namespace

CameraBufferSecurityOperator& CameraBufferSecurityOperator::Instance()
{
    static CameraBufferSecurityOperator instance;
    return instance;
}

int32_t CameraBufferSecurityOperator::OpenSecTa()
{
    return NotifySecTa(SEC_TA_OPEN);
}

int32_t CameraBufferSecurityOperator::CloseSecTa()
{
    return NotifySecTa(SEC_TA_CLOSE);
}

int32_t CameraBufferSecurityOperator::NotifySecTa(SecTaNotifyType type)
{
    CameraDevices* mmu = CameraDevices::Instance();
    if (mmu->CheckMapIsValid(CAMERA_DEVICE_DEFAULT) != OK) {
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    int32_t cameraFd = mmu->GetCameraDevFd(CAMERA_DEVICE_DEFAULT);
    DriverRequest request((type == SEC_TA_OPEN) ? CAM_BUF_OPEN_SEC_TA : CAM_BUF_CLOSE_SEC_TA);
    if (const int ret = request.Send(cameraFd); ret < 0) {
        CAM_LOGE(
            "NotifySecTa<53>: [%{public}s]failed for ioctl: cameraFd(%{public}d), notifyType(%{public}d), "
            "ret(%{public}d)",
            LOG_MODULE_CBA, cameraFd, static_cast<int32_t>(request.record.type), ret);
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    return OK;
}

uint32_t CameraBufferSecurityOperator::GetSecMemType()
{
    uint32_t answer = m_secMemTypeAnswer.load(std::memory_order_acquire);
    if (answer != 0) {
        return answer - 1;
    }
    int32_t cameraFd = DefaultDeviceFd();
    if (cameraFd < 0) {
        CAM_LOGE("GetSecMemType<68>: [%{public}s]%{public}s(%{public}d): failed to get fd", LOG_MODULE_CBA,
                 "GetSecMemType", 68);
        return 0;
    }
    DriverRequest request(CAM_BUF_GET_SECMEMTYPE);
    if (const int ret = request.Send(cameraFd); ret < 0) {
        CAM_LOGE("GetSecMemType<78>: failed for ioctl CAM_BUF_GET_SECMEMTYPE: cameraFd=%{public}d, ret=%{public}d",
                 cameraFd, ret);
        return 0;
    }
    uint32_t secMemType = (request.record.result == SECURE_MEM_TYPE) ? SECURE_MEM_TYPE : 0;
    // The first answer published wins; a thread that asked at the same time
    // returns that one.
    (void)m_secMemTypeAnswer.compare_exchange_strong(answer, secMemType + 1, std::memory_order_acq_rel);
    return m_secMemTypeAnswer.load(std::memory_order_acquire) - 1;
}

int32_t CameraBufferSecurityOperator::SetSecBootInfo(uint32_t secType, int32_t fd)
{
    if (secType >= SEC_TYPE_COUNT) {
        CAM_LOGE("SetSecBootInfo<92>: [%{public}s]failed to check secType", LOG_MODULE_CBA);
        return ERR_FAILED;
    }
    int32_t cameraFd = DefaultDeviceFd();
    if (cameraFd < 0) {
        CAM_LOGE("SetSecBootInfo<98>: [%{public}s]%{public}s(%{public}d): failed to get fd", LOG_MODULE_CBA,
                 "SetSecBootInfo", 98);
        return ERR_FAILED;
    }
    DriverRequest request(CAM_BUF_SET_SECBOOT, fd);
    request.record.secmem.sec_type = secType;
    if (const int ret = request.Send(cameraFd); ret < 0) {
        CAM_LOGE(
            "SetSecBootInfo<112>: failed for ioctl CAM_BUF_SET_SECBOOT: cameraFd=%{public}d, sharedFd=%{public}d, "
            "type = %{public}u, ret=%{public}d",
            cameraFd, fd, secType, ret);
        return ret;
    }
    return OK;
}

void CameraBufferSecurityOperator::ReleaseSecBootInfo(uint32_t secType)
{
    if (secType >= SEC_TYPE_COUNT) {
        CAM_LOGE("ReleaseSecBootInfo<122>: [%{public}s]failed to check secType", LOG_MODULE_CBA);
        return;
    }
    int32_t cameraFd = DefaultDeviceFd();
    if (cameraFd < 0) {
        CAM_LOGE("ReleaseSecBootInfo<128>: [%{public}s]failed to get fd", LOG_MODULE_CBA);
        return;
    }
    DriverRequest request(CAM_BUF_RELEASE_SECBOOT);
    request.record.secmem.sec_type = secType;
    if (const int ret = request.Send(cameraFd); ret < 0) {
        CAM_LOGE(
            "ReleaseSecBootInfo<142>: failed for ioctl CAM_BUF_RELEASE_SECBOOT: cameraFd=%{public}d, "
            "type = %{public}u, ret=%{public}d",
            cameraFd, secType, ret);
    }
}

}  // namespace HalCamera

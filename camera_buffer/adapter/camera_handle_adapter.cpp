#include "camera_handle_adapter.h"

#include <cstdint>

#include "adapter/kept_handle.h"
#include "camera_buffer.h"
#include "log/hal_log.h"

HAL_LOG_TAG("CameraHandleAdapter");

namespace HalCamera {

BufferHandle* CameraHandleAdapter::ConvertHandleFromHalBuffer(std::shared_ptr<ICameraBuffer> cameraBuffer,
                                                              std::string requestor)
{
    CAM_CHECK_RETURN_RET("ConvertHandleFromHalBuffer<31>", cameraBuffer == nullptr, nullptr);
    auto* ownBuffer = dynamic_cast<CameraBuffer*>(cameraBuffer.get());
    if (ownBuffer == nullptr) {
        CAM_LOGE(
            "ConvertHandleFromHalBuffer<33>: [%{public}s]not a camera buffer of this library, requestor(%{public}s)",
            LOG_MODULE_CBA, requestor.c_str());
        return nullptr;
    }
    // The handle's size words are 32 bits wide: a larger buffer would be cut.
    const uint64_t size = cameraBuffer->GetSize();
    if (size > UINT32_MAX) {
        CAM_LOGE(
            "ConvertHandleFromHalBuffer<35>: [%{public}s]size(%{public}lu) does not fit the handle, "
            "requestor(%{public}s)",
            LOG_MODULE_CBA, size, requestor.c_str());
        return nullptr;
    }
    return KeptHandle(ownBuffer->GraphicsHandle(), cameraBuffer, requestor);
}

}  // namespace HalCamera

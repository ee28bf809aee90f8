#include "camera_handle_adapter.h"

#include <cstdint>
#include <mutex>
#include <new>

#include "adapter/gralloc_handle.h"
#include "camera_buffer.h"
#include "log/hal_log.h"

HAL_LOG_TAG("CameraHandleAdapter");

namespace HalCamera {
namespace {

// The record of the kept handle, made on the first call; nullptr when it
// could not be made.
BufferHandle* KeptHandle(GrallocHandleCache& cache, const std::shared_ptr<ICameraBuffer>& cameraBuffer,
                         const std::string& requestor)
{
    std::lock_guard<FfrtMutex> lock(cache.mutex);
    if (cache.handle == nullptr) {
        cache.handle = std::shared_ptr<GrallocHandle>(new (std::nothrow) GrallocHandle(cameraBuffer, requestor));
    }
    return (cache.handle != nullptr) ? cache.handle->Handle() : nullptr;
}

}  // namespace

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

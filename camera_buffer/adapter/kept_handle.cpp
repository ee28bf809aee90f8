#include "adapter/kept_handle.h"

#include <mutex>
#include <new>

#include "adapter/gralloc_handle.h"
#include "log/hal_log.h"

HAL_LOG_TAG("GrallocHandle");

namespace HalCamera {

BufferHandle* KeptHandle(GrallocHandleCache& cache, const std::shared_ptr<ICameraBuffer>& cameraBuffer,
                         const std::string& requestor)
{
    std::lock_guard<FfrtMutex> lock(cache.mutex);
    if (cache.handle == nullptr) {
        // A handle is never filled again: one made without the buffer's
        // attribute page would hide the page from the graphics side for good.
        if (cameraBuffer->GetShareAttrFd() < 0) {
            CAM_LOGE(
                "GetOrCreate<22>: [%{public}s]no shared attribute descriptor for the handle, requestor(%{public}s)",
                LOG_MODULE_CBA, requestor.c_str());
            return nullptr;
        }
        cache.handle = std::shared_ptr<GrallocHandle>(new (std::nothrow) GrallocHandle(cameraBuffer, requestor));
    }
    return (cache.handle != nullptr) ? cache.handle->Handle() : nullptr;
}

}  // namespace HalCamera

#include "adapter/gralloc_handle_cache.h"

#include <mutex>
#include <new>

#include "log/hal_log.h"

HAL_LOG_TAG("GrallocHandle");

namespace HalCamera {

BufferHandle* GrallocHandleCache::GetOrCreate(const std::shared_ptr<ICameraBuffer>& cameraBuffer,
                                              const std::string& requestor)
{
    std::lock_guard<FfrtMutex> lock(m_mutex);
    if (m_handle == nullptr) {
        // A handle is never filled again: one made without the buffer's
        // attribute page would hide the page from the graphics side for good.
        if (cameraBuffer->GetShareAttrFd() < 0) {
            CAM_LOGE("GetOrCreate<22>: [%{public}s]no shared attribute descriptor for the handle, requestor(%{public}s)",
                     LOG_MODULE_CBA, requestor.c_str());
            return nullptr;
        }
        m_handle = std::shared_ptr<GrallocHandle>(new (std::nothrow) GrallocHandle(cameraBuffer, requestor));
    }
    return (m_handle != nullptr) ? m_handle->Handle() : nullptr;
}

}  // namespace HalCamera
